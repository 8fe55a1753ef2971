/*
 * Decides by the name of the running Qt platform plugin; names outside the list count as capable.
 */
#include "ui/gl/gl_support.h"

#include <QGuiApplication>
#include <QStringList>

namespace brelvik {

bool gl_widgets_supported() {
    static const QStringList without = {"offscreen", "minimal", "vnc", "linuxfb"};
    return !without.contains(QGuiApplication::platformName());
}

}  // namespace brelvik
