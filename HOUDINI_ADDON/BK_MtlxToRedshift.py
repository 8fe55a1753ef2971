"""Brelvik Houdini helper module BK_MtlxToRedshift; its content arrives with the host import scripts."""
