// The object library that compiles a shared precompiled header; it has no code of its own.
