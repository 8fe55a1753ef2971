#include "ui/setup/setup_tab.h"

#include "core/base/user_paths.h"
#include "core/hosts/dcc_plugin_installer.h"

#include <QDir>

namespace brelvik {

SetupTab::SetupTab(QWidget* parent)
    : QWidget(parent),
      config_dir(brelvik_config_dir()),
      dcc_path_file(QDir(config_dir).filePath("dcc_paths.json")) {
    setObjectName("setup_tab");
}

}  // namespace brelvik
