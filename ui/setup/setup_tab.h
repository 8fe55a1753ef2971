#pragma once
// The SETUP / PLUGINS page. For now it knows where the host paths file lives, which decides the
// window's first tab; the paths, the preference and the install buttons join it later.
#include <QString>
#include <QWidget>

namespace brelvik {

class SetupTab : public QWidget {
    Q_OBJECT
public:
    explicit SetupTab(QWidget* parent = nullptr);

    QString config_dir;
    QString dcc_path_file;
};

}  // namespace brelvik
