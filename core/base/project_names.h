#pragma once
// Folder and file names made from the project, product and group names the user types.
#include "core/base/project_context.h"  // safe_project_name

#include <QString>

namespace brelvik {

// The project's folder name: the safe name, "Untitled_Project" when that leaves nothing.
QString project_folder_name(const QString& name);
// Letters and digits of any script kept, every other character (blanks included) "_".
QString safe_group_file_name(const QString& name);

}  // namespace brelvik
