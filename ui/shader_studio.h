#pragma once
// The SHADER STUDIO page; its layer stack, parameters and export join it with the studio itself.
#include <QWidget>

namespace brelvik {

class ShaderStudioWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShaderStudioWidget(QWidget* parent = nullptr);
};

}  // namespace brelvik
