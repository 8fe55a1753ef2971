"""Brelvik import for Cinema 4D (Script Manager). The scene reader arrives with the host import scripts."""


def main():
    import c4d

    c4d.gui.MessageDialog("The Brelvik Cinema 4D import is not available in this build yet.")


if __name__ == "__main__":
    main()
