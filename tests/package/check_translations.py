#!/usr/bin/env python3
"""Every text the sources mark for translation has a finished Russian
translation in one of the tree's translations/*_ru.ts files.

lupdate reads the sources into a scratch .ts; each (context, source text) it
finds must stand translated (not unfinished, not empty) in the tree's files.
Prints what is missing, by file and line, and exits 1 when anything is.
   check_translations.py SOURCE_DIR LUPDATE"""
import glob
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

src, lupdate = sys.argv[1], sys.argv[2]
os.chdir(src)
modules = [d for d in ("app", "cli", "engine", "gui", "platform", "plugins", "vbx") if os.path.isdir(d)]


def messages(path):
    for ctx in ET.parse(path).getroot().iter("context"):
        name = ctx.findtext("name")
        for m in ctx.iter("message"):
            yield name, m


translated = set()
unfinished = []
for ts in sorted(glob.glob("**/translations/*_ru.ts", recursive=True)):
    if ts.startswith("build"):
        continue
    for ctx, m in messages(ts):
        tr = m.find("translation")
        kind = tr.get("type") if tr is not None else "unfinished"
        if kind in ("obsolete", "vanished"):
            continue
        text = (tr.text or "") + "".join(n.text or "" for n in tr.findall("numerusform")) if tr is not None else ""
        if kind == "unfinished" or not text.strip():
            unfinished.append(f"{ts}: {ctx}: {m.findtext('source')!r} is unfinished")
        else:
            translated.add((ctx, m.findtext("source")))

with tempfile.TemporaryDirectory() as tmp:
    scratch = os.path.join(tmp, "all_ru.ts")
    r = subprocess.run([lupdate, "-silent", "-recursive", *modules, "-ts", scratch],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0 or not os.path.exists(scratch):
        print(f"lupdate failed:\n{r.stdout}")
        sys.exit(1)
    missing = []
    for ctx, m in messages(scratch):
        if (ctx, m.findtext("source")) in translated:
            continue
        loc = m.find("location")
        where = (f"{os.path.relpath(os.path.normpath(os.path.join(tmp, loc.get('filename'))))}:{loc.get('line')}"
                 if loc is not None else "?")
        missing.append(f"{where}: {ctx}: {m.findtext('source')!r} has no Russian translation")

for line in unfinished + missing:
    print(line)
if unfinished or missing:
    print(f"{len(unfinished) + len(missing)} texts without a Russian translation "
          "(run lupdate on the module's translations/*_ru.ts and translate them)")
    sys.exit(1)
print(f"translations: {len(translated)} texts, every one translated")
