"""Colours of the nodes that the Brelvik imports create, so that they stand out in the network."""

ROLE_COLOURS = {
    "import": (0.95, 0.55, 0.10),
    "geometry": (0.30, 0.75, 0.35),
    "material": (0.35, 0.55, 0.95),
    "texture": (0.60, 0.60, 0.60),
    "mix": (0.75, 0.40, 0.85),
}


def paint(hou, node, role):
    try:
        node.setColor(hou.Color(ROLE_COLOURS[role]))
    except Exception:
        pass  # colours are a courtesy; an older Houdini without them imports all the same
