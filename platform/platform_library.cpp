// The platform shared library: its contents come from the per-concern static libraries.
