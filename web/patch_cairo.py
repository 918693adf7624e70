"""Makes cairo's curve flattening call its point callbacks with the type they are called through.

cairo hands two-argument line functions to the spline code, which calls them with three; native ABIs
ignore the extra argument, WebAssembly traps on the mismatch. Each cast gets a three-argument
trampoline instead. Run once on the unpacked source; a second run changes nothing."""
import pathlib
import sys

MARK = "/* vormel: spline trampolines */"
# file -> [(function, the cast text to replace)]
SITES = {
    "cairo-path-fill.c": ["_cairo_filler_line_to"],
    "cairo-path-in-fill.c": ["_cairo_in_fill_line_to"],
    "cairo-path-stroke-traps.c": ["line_to_dashed"],
    "cairo-path-stroke.c": ["_cairo_stroker_line_to_dashed", "_cairo_stroker_line_to"],
}


def patch(src: pathlib.Path) -> None:
    for name, funcs in SITES.items():
        p = src / name
        text = p.read_text()
        if MARK in text:
            continue
        decls, defs = [], []
        for f in funcs:
            tramp = f + "__spline"
            text = text.replace("(cairo_spline_add_point_func_t) " + f, tramp)
            text = text.replace("(cairo_spline_add_point_func_t)" + f, tramp)
            decls.append(f"static cairo_status_t {tramp} (void *c, const cairo_point_t *p, const cairo_slope_t *t);")
            defs.append(f"static cairo_status_t {tramp} (void *c, const cairo_point_t *p, const cairo_slope_t *t)\n"
                        f"{{ (void) t; return {f} (c, p); }}")
        # Declarations after the last include, definitions at the end.
        lines = text.split("\n")
        last = max(i for i, l in enumerate(lines) if l.startswith("#include"))
        lines.insert(last + 1, MARK + "\n" + "\n".join(decls))
        text = "\n".join(lines) + "\n" + MARK + "\n" + "\n".join(defs) + "\n"
        p.write_text(text)
    # The path walker's own user callback: the closure becomes the walker, which calls it on.
    p = src / "cairo-path-fixed.c"
    text = p.read_text()
    if MARK not in text:
        old = "(cairo_spline_add_point_func_t)cpf->line_to,\n\t\t\t      cpf->closure,"
        assert old in text, "cairo-path-fixed.c changed"
        text = text.replace(old, "_cpf_spline_line_to,\n\t\t\t      cpf,")
        anchor = "static cairo_status_t\n_cpf_curve_to"
        text = text.replace(anchor, MARK + "\nstatic cairo_status_t\n_cpf_spline_line_to (void *closure, const cairo_point_t *p,"
                            " const cairo_slope_t *t)\n{\n    cpf_t *cpf = closure;\n    (void) t;\n"
                            "    return cpf->line_to (cpf->closure, p);\n}\n\n" + anchor, 1)
        p.write_text(text)


if __name__ == "__main__":
    patch(pathlib.Path(sys.argv[1]) / "src")
