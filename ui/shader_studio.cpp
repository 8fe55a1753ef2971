/*
 * Sets up an empty page widget that carries only its object name.
 */
#include "ui/shader_studio.h"

namespace brelvik {

ShaderStudioWidget::ShaderStudioWidget(QWidget* parent) : QWidget(parent) { setObjectName("shader_studio"); }

}  // namespace brelvik
