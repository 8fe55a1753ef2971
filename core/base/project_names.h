#pragma once
// Folder and file names made from the project, product and group names the user types.
#include <QString>

namespace brelvik {

// Letters and digits of any script, "-", "_" and the blank kept, every other character "_", then
// surrounding white space removed. Per code point.
QString safe_project_name(const QString& name);
// The project's folder name: the safe name, "Untitled_Project" when that leaves nothing.
QString project_folder_name(const QString& name);
// Letters and digits of any script kept, every other character (blanks included) "_".
QString safe_group_file_name(const QString& name);

}  // namespace brelvik
