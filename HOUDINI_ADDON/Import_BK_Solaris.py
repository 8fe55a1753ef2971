"""Brelvik import into Solaris (LOPs). The scene reader arrives with the host import scripts."""


def import_brelvik_solaris():
    import hou

    hou.ui.displayMessage("The Brelvik Solaris import is not available in this build yet.", title="Brelvik")
