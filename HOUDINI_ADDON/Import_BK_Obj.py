"""Brelvik import into the native /obj context. The scene reader arrives with the host import scripts."""


def import_brelvik_obj():
    import hou

    hou.ui.displayMessage("The Brelvik /obj import is not available in this build yet.", title="Brelvik")
