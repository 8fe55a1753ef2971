"""Brelvik Houdini helper module bk_node_colors; its content arrives with the host import scripts."""
