"""Brelvik Houdini helper module bk_pbr_advanced; its content arrives with the host import scripts."""
