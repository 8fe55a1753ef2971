"""Brelvik Houdini helper module Import_BK; its content arrives with the host import scripts."""
