// Nothing of its own: the file that the tests' shared precompiled headers are built with.
