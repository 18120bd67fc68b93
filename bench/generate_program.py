#!/usr/bin/env python3
"""Writes a BASIC program of about N lines for the benchmarks.

The program looks like a large structured BASIC module: a header of DECLARE statements and
shared variables, DATA tables, a main part with line labels, GOSUB and GOTO, then many SUB and
FUNCTION procedures that call each other. It has comments (apostrophe and REM), string
literals (some holding colons and apostrophes), variables with type suffixes written in mixed
letter case, numbers in several forms, file numbers and indented blocks. It has no line
numbers, no characters outside plain ASCII in its code and no line longer than 248 characters,
so the whole program is accepted. The same seed always gives the same bytes.

usage: generate_program.py LINES OUTPUT [--seed N]
"""

import argparse
import random

SYLLABLES = [
    "ac", "bal", "cur", "dat", "el", "fin", "gro", "hal", "in", "jo", "kel", "lim", "mar",
    "nor", "op", "pri", "quo", "ras", "sum", "tot", "ul", "val", "wid", "xen", "yar", "zo",
    "cnt", "idx", "buf", "rec", "pos", "len", "row", "col", "key", "msg", "num", "ptr",
]
SUFFIXES = ["%", "%", "%", "$", "$", "!", "#", "&", ""]
WORDS = [
    "total", "customer", "invoice", "amount", "report", "screen", "record", "file", "error",
    "value", "entry", "line", "page", "item", "count", "name", "price", "date", "sum", "rate",
]


class Names:
    """Makes distinct names from syllables and keeps the letter case varied."""

    def __init__(self, rng):
        self.rng = rng
        self.used = set()

    def fresh(self, parts=(1, 3)):
        tries = 0
        while True:
            n = self.rng.randint(*parts)
            text = "".join(self.rng.choice(SYLLABLES) for _ in range(n))
            # Once the short names are used up, numbers make new ones.
            if self.rng.random() < 0.3 or tries > 3:
                text += str(self.rng.randint(0, 99 if tries < 8 else 9999))
            tries += 1
            if text.upper() not in self.used and len(text) <= 20:
                self.used.add(text.upper())
                return text[0].upper() + text[1:]

    def spelled(self, name):
        """The name as a programmer might type it: mostly as defined, sometimes in another case."""
        r = self.rng.random()
        if r < 0.90:
            return name
        if r < 0.95:
            return name.upper()
        return name.lower()


def literal(rng):
    texts = [
        "Enter a value: ", "Total:", "Press any key", "Error in record", "Don't stop",
        "Name; Address", "Page ", "File not found: ", "a:b:c", "Done.", "REM inside text",
        "Sum = ", "(c) 1991", "Result'", "",
    ]
    return '"' + rng.choice(texts) + '"'


def number(rng):
    r = rng.random()
    if r < 0.6:
        return str(rng.randint(0, 999))
    if r < 0.75:
        return "%d.%d" % (rng.randint(0, 99), rng.randint(0, 99))
    if r < 0.85:
        return "&H%X" % rng.randint(0, 0xFFFF)
    if r < 0.95:
        return "%d.%dE+%d" % (rng.randint(1, 9), rng.randint(0, 9), rng.randint(1, 30))
    return "-" + str(rng.randint(1, 100))


class Generator:
    def __init__(self, lines, seed):
        self.rng = random.Random(seed)
        self.names = Names(self.rng)
        self.target = lines
        self.out = []
        # Program-wide names: shared variables, procedures and their labels.
        procedures = max(4, lines // 45)
        self.subs = [self.names.fresh((2, 3)) for _ in range(procedures * 2 // 3)]
        self.functions = [self.names.fresh((2, 3)) + self.rng.choice(["%", "$", "!", "#", "&"])
                          for _ in range(procedures - len(self.subs))]
        self.shared = [self.names.fresh((1, 2)) + self.rng.choice(SUFFIXES)
                       for _ in range(60 + lines // 2000)]
        self.arrays = [self.names.fresh((2, 2)) + self.rng.choice(["%", "$", "!"])
                       for _ in range(10 + lines // 20000)]

    def emit(self, text, indent=0):
        line = " " * indent + text
        if len(line) > 240:
            line = line[:240]
            if line.count('"') % 2:
                line += '"'
        self.out.append(line)

    def spell(self, name):
        return self.names.spelled(name)

    def variable(self, local):
        r = self.rng.random()
        if r < 0.55 and local:
            return self.spell(self.rng.choice(local))
        if r < 0.85:
            return self.spell(self.rng.choice(self.shared))
        arr = self.rng.choice(self.arrays)
        return "%s(%s)" % (self.spell(arr), self.operand(local, depth=1))

    def operand(self, local, depth=0):
        r = self.rng.random()
        if r < 0.45:
            return self.variable(local) if depth == 0 else self.spell(self.rng.choice(local or self.shared))
        if r < 0.75:
            return number(self.rng)
        if r < 0.85 and depth == 0 and self.functions:
            fn = self.rng.choice(self.functions)
            return "%s(%s)" % (self.spell(fn), self.operand(local, 1))
        builtin = self.rng.choice(["LEN", "ABS", "INT", "VAL", "ASC", "SQR", "CINT"])
        return "%s(%s)" % (builtin, self.spell(self.rng.choice(local or self.shared)))

    def expression(self, local):
        parts = [self.operand(local)]
        for _ in range(self.rng.randint(0, 3)):
            parts.append(self.rng.choice(["+", "-", "*", "/", "\\", "MOD", "AND", "OR"]))
            parts.append(self.operand(local))
        return " ".join(parts)

    def string_expression(self, local):
        r = self.rng.random()
        if r < 0.4:
            return literal(self.rng)
        s = [v for v in local if v.endswith("$")] or [v for v in self.shared if v.endswith("$")]
        v = self.spell(self.rng.choice(s)) if s else "A$"
        if r < 0.7:
            return "%s + %s" % (v, literal(self.rng))
        fn = self.rng.choice(["LEFT$", "RIGHT$", "MID$", "UCASE$", "LTRIM$", "STR$"])
        if fn in ("UCASE$", "LTRIM$"):
            return "%s(%s)" % (fn, v)
        if fn == "STR$":
            return "STR$(%s)" % self.operand(local)
        return "%s(%s, %s)" % (fn, v, self.rng.randint(1, 20))

    def comment(self, indent):
        word = " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(2, 6)))
        r = self.rng.random()
        if r < 0.6:
            self.emit("' " + word, indent)
        elif r < 0.85:
            self.emit("REM " + word, indent)
        else:
            self.emit("'" + "-" * self.rng.randint(20, 60), indent)

    def statement(self, local, labels, indent, depth=0):
        """One statement line, or a small block."""
        rng = self.rng
        r = rng.random()
        if r < 0.22:
            tail = ""
            if rng.random() < 0.15:
                tail = "  ' " + rng.choice(WORDS) + " " + rng.choice(WORDS)
            self.emit("%s = %s%s" % (self.variable(local), self.expression(local), tail), indent)
        elif r < 0.30:
            self.emit("PRINT %s; %s" % (self.string_expression(local), self.variable(local)), indent)
        elif r < 0.36:
            target = rng.choice(self.subs)
            args = ", ".join(self.operand(local) for _ in range(rng.randint(0, 3)))
            if rng.random() < 0.7:
                self.emit("CALL %s%s" % (self.spell(target), "(" + args + ")" if args else ""), indent)
            else:
                self.emit("%s %s" % (self.spell(target), args), indent)
        elif r < 0.41 and labels:
            self.emit("%s %s" % (rng.choice(["GOSUB", "GOTO"]), self.spell(rng.choice(labels))), indent)
        elif r < 0.46:
            self.comment(indent)
        elif r < 0.50:
            self.emit("", 0)
        elif r < 0.53:
            a, b = self.variable(local), self.variable(local)
            self.emit("%s = %s: %s = %s" % (a, self.operand(local), b, self.operand(local)), indent)
        elif r < 0.56:
            n = rng.randint(1, 4)
            self.emit("PRINT #%d, %s; %s" % (n, self.variable(local), self.string_expression(local)), indent)
        elif r < 0.58:
            n = rng.randint(1, 4)
            self.emit('OPEN %s FOR %s AS #%d' % (literal(rng), rng.choice(["INPUT", "OUTPUT", "APPEND"]), n), indent)
        elif r < 0.60:
            s = [v for v in local if v.endswith("$")] or ["Buffer$"]
            self.emit("LINE INPUT #%d, %s" % (rng.randint(1, 4), self.spell(rng.choice(s))), indent)
        elif r < 0.62:
            self.emit("LOCATE %d, %d: COLOR %d, %d" % (rng.randint(1, 25), rng.randint(1, 80), rng.randint(0, 15), rng.randint(0, 7)), indent)
        elif depth < 2 and r < 0.72:
            self.emit("IF %s %s %s THEN" % (self.operand(local), rng.choice(["=", "<", ">", "<>", "<=", ">="]), self.operand(local)), indent)
            for _ in range(rng.randint(1, 4)):
                self.statement(local, labels, indent + 4, depth + 1)
            if rng.random() < 0.4:
                self.emit("ELSE", indent)
                for _ in range(rng.randint(1, 3)):
                    self.statement(local, labels, indent + 4, depth + 1)
            self.emit("END IF", indent)
        elif depth < 2 and r < 0.80:
            counter = self.spell(rng.choice(local)) if local else "I%"
            self.emit("FOR %s = 1 TO %s" % (counter, self.operand(local)), indent)
            for _ in range(rng.randint(1, 4)):
                self.statement(local, labels, indent + 4, depth + 1)
            self.emit("NEXT %s" % counter, indent)
        elif depth < 2 and r < 0.85:
            self.emit("DO WHILE %s < %s" % (self.variable(local), self.operand(local)), indent)
            for _ in range(rng.randint(1, 3)):
                self.statement(local, labels, indent + 4, depth + 1)
            self.emit("LOOP", indent)
        elif depth < 2 and r < 0.89:
            self.emit("SELECT CASE %s" % self.variable(local), indent)
            for k in range(rng.randint(2, 4)):
                self.emit("CASE %d" % (k + 1), indent + 4)
                self.statement(local, labels, indent + 8, depth + 1)
            self.emit("CASE ELSE", indent + 4)
            self.statement(local, labels, indent + 8, depth + 1)
            self.emit("END SELECT", indent)
        elif r < 0.92:
            self.emit("IF %s THEN %s = %s ELSE %s = %s" % (self.variable(local), self.variable(local), self.operand(local), self.variable(local), self.operand(local)), indent)
        elif r < 0.95:
            self.emit("%s = %s" % (self.variable(local), self.string_expression(local)), indent)
        else:
            self.emit("PRINT %s" % literal(rng), indent)

    def header(self):
        self.emit("' Generated BASIC program for the cross-reference benchmarks")
        self.emit("DEFINT A-Z")
        for sub in self.subs:
            params = ", ".join(self.names.fresh((1, 2)) + self.rng.choice(SUFFIXES) for _ in range(self.rng.randint(0, 3)))
            self.emit("DECLARE SUB %s (%s)" % (sub, params))
        for fn in self.functions:
            params = ", ".join(self.names.fresh((1, 2)) + self.rng.choice(SUFFIXES) for _ in range(self.rng.randint(1, 3)))
            self.emit("DECLARE FUNCTION %s (%s)" % (fn, params))
        for k in range(0, len(self.shared), 6):
            self.emit("COMMON SHARED " + ", ".join(self.shared[k:k + 6]))
        for arr in self.arrays:
            self.emit("DIM SHARED %s(%d)" % (arr, self.rng.randint(10, 500)))
        self.emit("")

    def data_block(self, label):
        self.emit("%s:" % label)
        for _ in range(self.rng.randint(2, 8)):
            items = []
            for _ in range(self.rng.randint(3, 10)):
                items.append(literal(self.rng) if self.rng.random() < 0.3 else number(self.rng))
            self.emit("DATA " + ", ".join(items))

    def main_part(self, lines):
        labels = [self.names.fresh((1, 2)) for _ in range(max(3, lines // 25))]
        local = [self.names.fresh((1, 2)) + self.rng.choice(SUFFIXES) for _ in range(20)]
        self.emit("'>")
        self.emit("Main:")
        start = len(self.out)
        k = 0
        while len(self.out) - start < lines:
            if k < len(labels) and self.rng.random() < 0.08:
                if self.rng.random() < 0.5:
                    self.emit("%s: %s = %s" % (labels[k], self.variable(local), self.operand(local)))
                else:
                    self.emit("%s:" % labels[k])
                k += 1
            self.statement(local, labels[:k + 3], 4)
        self.emit("END")
        self.emit("'<")
        self.emit("")

    def procedure(self, name, is_function):
        rng = self.rng
        params = [self.names.fresh((1, 2)) + rng.choice(SUFFIXES) for _ in range(rng.randint(0, 3))]
        local = params + [self.names.fresh((1, 2)) + rng.choice(SUFFIXES) for _ in range(rng.randint(3, 10))]
        labels = [self.names.fresh((1, 2)) for _ in range(rng.randint(0, 3))]
        self.emit("'" + "=" * 60)
        self.emit("' %s %s" % (rng.choice(WORDS), rng.choice(WORDS)))
        kind = "FUNCTION" if is_function else "SUB"
        tail = " STATIC" if rng.random() < 0.2 else ""
        self.emit("%s %s (%s)%s" % (kind, name, ", ".join(params), tail))
        if rng.random() < 0.5:
            self.emit("SHARED " + ", ".join(self.spell(v) for v in rng.sample(self.shared, 3)), 4)
        body = rng.randint(15, 60)
        start = len(self.out)
        k = 0
        while len(self.out) - start < body:
            if k < len(labels) and rng.random() < 0.1:
                self.emit("%s:" % labels[k])
                k += 1
            self.statement(local, labels[:k + 1], 4)
        if is_function:
            self.emit("%s = %s" % (name, self.expression(local)), 4)
        self.emit("END " + kind)
        self.emit("")

    def generate(self):
        self.header()
        for k in range(max(1, self.target // 5000)):
            self.data_block(self.names.fresh((2, 2)))
        self.main_part(max(50, self.target // 20))
        procs = [(s, False) for s in self.subs] + [(f, True) for f in self.functions]
        self.rng.shuffle(procs)
        k = 0
        while len(self.out) < self.target:
            if k < len(procs):
                name, is_function = procs[k]
            else:  # more lines wanted than the procedures gave: add some
                is_function = self.rng.random() < 0.3
                name = self.names.fresh((2, 3)) + ("%" if is_function else "")
            self.procedure(name, is_function)
            k += 1
        return self.out[:self.target]


def main():
    parser = argparse.ArgumentParser(description="Writes a BASIC program of about LINES lines.")
    parser.add_argument("lines", type=int)
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    lines = Generator(args.lines, args.seed).generate()
    with open(args.output, "wb") as f:
        for line in lines:
            f.write(line.encode("ascii") + b"\r\n")


if __name__ == "__main__":
    main()
