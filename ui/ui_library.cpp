// The widget library starts empty; the window and its tabs live here.
namespace brelvik {}
