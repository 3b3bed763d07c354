/* The shared library's own object: the entry points live in the core archive,
 * pulled in whole; the version script keeps only the fifteen entry names. */
typedef int svac3d_export_unit_not_empty;
