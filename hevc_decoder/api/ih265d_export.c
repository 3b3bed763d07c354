/* The shared library's own object: the entry points live in the core archive,
 * pulled in whole; the version script keeps only the five IH265D_ names. */
typedef int ih265d_export_unit_not_empty;
