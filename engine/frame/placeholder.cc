// Defines one integer, initially 0, visible to other translation units.
int kdx_placeholder_core = 0;
