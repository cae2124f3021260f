#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the hostile exchange files of this folder (run once; the files are
committed). Names starting with "refuse_" must be refused by the reader; the
others are read, and whatever they hold must stay with their target player.
The 50 MB file is made by the test itself."""
import os, random

BOM = b"\xef\xbb\xbf"
HEADER = ("Datum;Uhrzeit;Stufe;Zeichensatz;Raster;Bewegt;Zielzeichen;Ziele gesamt;Treffer;Fehlklicks;"
          "Auslassungen;Treffer links;Treffer rechts;Fehlklicks links;Fehlklicks rechts;Auslassungen links;"
          "Auslassungen rechts;Neglecttaste;Dauer (s);Ergebnis;Weiter mit;Ausgabe").encode()
here = os.path.dirname(os.path.abspath(__file__))
rnd = random.Random(11)


def row(date="10.03.2025", time="10:00:00", pos="2.3", targets="M T", nxt="2.4", nums=None, result="fehlerfrei"):
    nums = nums or ["6", "6", "0", "0", "3", "3", "0", "0", "0", "0", "0"]
    return ";".join([date, time, pos, "SetA", "7x4", "nein", targets] + nums + ["12,3", result, nxt, "P"]).encode(
        "utf-8", "surrogateescape")


def click(date="10.03.2025", time="10:00:00", pos="2.3", targets="M T", board="7x4", field="1900x1000",
          dur="12300", dropped="0", clicks="1000,700,1250,T,0,700,1250 2000,2100,3750,T,4,2100,3750",
          spots="0,700,1250,1 4,2100,3750,1 8,3500,6250,0", version="1"):
    """A click line as the program writes it; the defaults belong to row()."""
    return ";".join(["#Kringelfix-Klicks", version, date, time, pos, targets, board, field, dur, dropped, clicks,
                     spots]).encode("utf-8", "surrogateescape")


def results(name, rows=None, head=None):
    head = head if head is not None else b"#Kringelfix-Ergebnisse;Spieler=" + name + b";Weitergegeben=14.03.2025 18:30"
    rows = rows if rows is not None else [row(), row(time="10:05:00", targets="A B")]
    return BOM + b"\r\n".join([head, HEADER] + rows) + b"\r\n"


def plan(lines, bom=True):
    body = b"\r\n".join([b"[Kringelfix-Trainingsplan]"] + lines) + b"\r\n"
    return (BOM if bom else b"") + body


def put(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


# ---- results files ----
put("name_brackets.kfprot", results(b"[Bob]"))
put("name_brackets_open.kfprot", results(b"Eve]\r\n[Bob"))
put("name_equals.kfprot", results(b"Bob=Stufe=9"))
put("name_semicolon_override.kfprot", results(b"Eve;Spieler=Bob;Spieler= Carl "))
put("name_control_chars.kfprot", results(b"E\x01v\x07e\x1b[2J\x00x\x7f"))
put("name_100k.kfprot", results(b"x" * 100000))
put("name_path_dotdot.kfprot", results(b"../Bob"))
put("name_path_backslash.kfprot", results(b"..\\..\\Protokolle\\Bob"))
put("name_path_absolute.kfprot", results(b"/etc/passwd"))
put("name_programm.kfprot", results(b"Programm"))
put("name_programm_case.kfprot", results(b"pROGRAMM"))
put("name_solved.kfprot", results(b"Bob_Solved"))
put("name_solved_case.kfprot", results(b"Eve_sOlVeD"))
put("name_other_case.kfprot", results(b"BOB", [row(date="01.01.2024", targets="old")]))
put("name_empty.kfprot", results(b""))
put("invalid_utf8.kfprot", results(b"E\xffv\xfee\xc3", [row(targets="\udcff\udcfe lone"),
                                                        row(time="10:01:00")[:40] + b"\xc0\xaf\xed\xa0\x80" + row()[40:]]))
put("bom_in_the_middle.kfprot", results(b"Eve\xef\xbb\xbfBob", [row(), BOM + row(time="10:02:00"), row()[:30] + BOM + row()[30:]]))
put("bom_twice_at_start.kfprot", BOM + results(b"Eve"))
put("dates_invalid.kfprot", results(b"Eve", [row(date="31.02.2024"), row(date="29.02.2023"), row(date="00.00.0000"),
                                             row(date="99.99.9999"), row(date="1.3.2025"), row(date="-1.03.2025"),
                                             row(time="25:61:99", targets="late"), row(date="29.02.2024", targets="leap")]))
put("huge_numbers.kfprot", results(b"Eve", [
    row(pos="214748365.7", nxt="214748365.7", targets="p1"),
    row(pos="2147483647.2147483647", nxt="1.0", targets="p2"),
    row(pos="99999999999999999999.1", nxt="1.0", targets="p3"),
    row(pos="1.0", nxt="214748364.8", targets="p4"),
    row(nums=["99999999999999999999", "-2147483649", "2147483648", "1e9"] + ["9" * 400] * 7, targets="n"),
    row(pos="3.12", nxt="999.99", targets="big")]))
put("negative_stufen.kfprot", results(b"Eve", [row(pos="-1.5"), row(pos="0.5"), row(pos="1.-3"), row(pos="1.0", nxt="-3.2"),
                                               row(pos="+2.3", nxt="2.+4", targets="signs"), row(pos=" 2.3", nxt="2 .4", targets="blanks")]))
put("many_fields.kfprot", results(b"Eve", [row() + b";x" * 20000, b";" * 100000, row()[:60]]))
put("long_line.kfprot", results(b"Eve", [row(targets="Z" * 1000000)]))
put("only_cr_line_breaks.kfprot", results(b"Eve").replace(b"\r\n", b"\r"))
put("nul_bytes.kfprot", results(b"Eve", [row().replace(b";", b"\x00;", 3), b"\x00" * 500, row(time="11:00:00")]))
put("header_only.kfprot", results(b"Eve", []))
put("refuse_empty.kfprot", b"")
put("refuse_only_bom.kfprot", BOM)
put("refuse_tag_lowercase.kfprot", results(b"Eve", head=b"#kringelfix-ergebnisse;Spieler=Bob"))
put("refuse_tag_after_blank_line.kfprot", BOM + b"\r\n" + results(b"Eve")[3:])
put("refuse_binary.kfprot", bytes(rnd.randrange(256) for _ in range(65536)))
put("refuse_plan_as_results.kfprot", plan([b"Spieler=Bob", b"StufeVon=1"]))
put("refuse_utf16.kfprot", results(b"Eve").decode("utf-8-sig").encode("utf-16"))
put("binary_after_tag.kfprot", b"#Kringelfix-Ergebnisse;Spieler=Eve\r\n" + bytes(rnd.randrange(256) for _ in range(65536)))

# ---- plan files ----
put("plan_name_brackets.kfplan", plan([b"Spieler=[Bob]", b"Therapeut=]Dr[", b"StufeVon=2", b"StufeBis=3"]))
put("plan_section_in_value.kfplan", plan([b"Spieler=Anna", b"Hinweis=Hallo\\n[Bob]\\nStufe=99", b"Saetze=[Bob]"]))
put("plan_second_section.kfplan", plan([b"Spieler=Anna", b"StufeVon=2", b"[Bob]", b"Stufe=99", b"[Programm]", b"LastUser=Mallory"]))
put("plan_equals_semicolon.kfplan", plan([b"Spieler=A=B;C", b"Saetze=a=b;c,\"d,e\",\"\"\"\",,", b"Therapeut==;="]))
put("plan_control_chars.kfplan", plan([b"Spieler=An\x01na", b"Hinweis=\x07\x1b[2J\x00end", b"Therapeut=\x7f"]))
put("plan_note_100k.kfplan", plan([b"Spieler=Anna", b"Hinweis=" + b"\\n".join([b"Zeile"] * 20000)]))
put("plan_name_100k.kfplan", plan([b"Spieler=" + b"y" * 100000, b"Therapeut=" + b"z" * 100000]))
put("plan_path_names.kfplan", plan([b"Spieler=../../Bob", b"Saetze=../../etc,/tmp,..\\x"]))
put("plan_programm.kfplan", plan([b"Spieler=Programm", b"Therapeut=Bob_Solved"]))
put("plan_invalid_utf8.kfplan", plan([b"Spieler=An\xffna", b"Hinweis=\xc0\xaf\xed\xa0\x80", b"Saetze=\xfe"]))
put("plan_bom_in_the_middle.kfplan", plan([b"Spieler=Anna", BOM + b"StufeVon=3", b"Hinweis=a" + BOM + b"b"]))
put("plan_dates.kfplan", plan([b"Spieler=Anna", b"Datum=2024-02-31"]))
put("plan_dates_garbage.kfplan", plan([b"Spieler=Anna", b"Datum=9999-99-99xyz"]))
put("plan_huge_numbers.kfplan", plan([b"StufeVon=99999999999999999999", b"StufeBis=2147483648", b"Neglecttaste=99999999999999999999",
                                      b"RuhigerHintergrund=-99999999999999999999"]))
put("plan_negative_stufen.kfplan", plan([b"StufeVon=-5", b"StufeBis=-2147483648", b"Neglecttaste=-1"]))
put("plan_max_int.kfplan", plan([b"StufeVon=2147483647", b"StufeBis=2147483647"]))
put("plan_escapes.kfplan", plan([b"Hinweis=\\", b"Therapeut=\\\\\\n\\r\\"]))
put("plan_duplicate_keys.kfplan", plan([b"StufeVon=2", b"StufeVon=5", b"[kringelfix-trainingsplan]", b"StufeBis=1"]))
put("plan_binary_in_section.kfplan", plan([bytes(rnd.randrange(256) for _ in range(8192))]))
put("refuse_plan_empty.kfplan", b"")
put("refuse_plan_binary.kfplan", bytes(rnd.randrange(256) for _ in range(65536)))
put("refuse_plan_no_section.kfplan", BOM + b"Spieler=Bob\r\nStufeVon=1\r\n")
put("refuse_plan_other_section.kfplan", plan([b"x=1"]).replace(b"Kringelfix-Trainingsplan", b"Kringelfix-Trainingsplan2"))
put("refuse_results_as_plan.kfplan", results(b"Bob"))

# Click lines after the rows: one good, the others refused line by line (a
# second line of the same round, a round of Bob's, impossible positions,
# board, times, contradictions, cut, binary, a version 0; a huge one is made
# by the test). Last in this file, so that the random bytes above stay as
# they were.
other = dict(time="10:05:00", targets="A B")
put("clicks_line_by_line.kfprot", results(b"Eve", [row(), row(**other), click(), click(dur="9999"),
                                                   click(date="01.03.2025", time="09:00:00", pos="3.4", targets="A B"),
                                                   click(clicks="1000,99999,1250,N", **other),
                                                   click(board="99x99", **other), click(field="0x1000", **other),
                                                   click(clicks="-5,700,1250,N", **other),
                                                   click(clicks="20000,700,1250,N", **other),
                                                   click(clicks="1000,700,1250,T,8,3500,6250", **other),
                                                   click(clicks="1000,700,1250,F,0,700,1250", spots="0,700,1250,0", **other),
                                                   click(**other)[:70],
                                                   b"#Kringelfix-Klicks;1;" + bytes(rnd.randrange(256) for _ in range(4096)),
                                                   click(version="0", **other)]))
put("clicks_without_rows.kfprot", results(b"Eve", [click(), click(**other)]))
put("clicks_before_the_header.kfprot",
    BOM + b"\r\n".join([b"#Kringelfix-Ergebnisse;Spieler=Eve", click(), HEADER, row()]) + b"\r\n")
