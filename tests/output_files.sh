#!/usr/bin/env bash
# output_files.sh PROBE FIXTURES NOTO-FOLDER WORK-FOLDER
#
# Checks the study documents' files as the tools that read those formats see
# them. PROBE is output_probe, FIXTURES the folder of document JSON files
# (tests/output), NOTO-FOLDER the folder of the fonts the program embeds,
# WORK-FOLDER the folder for the files (emptied first, left for a person to
# look at).
#   - the plain text of two rows, byte for byte;
#   - ODT and DOCX: the same bytes twice; the members in order, the ODT
#     mimetype stored at offset 0, every member dated 1980-01-01 00:00 with
#     mode 0644, no extra field and no comment (zipinfo); every XML member
#     well formed (xmllint); each obfuscated DOCX font undone by this
#     script's own routine equal to the font;
#   - LibreOffice converts both to PDF with the Noto fonts hidden from it,
#     and the PDFs use Noto Sans Hebrew and Noto Sans Syriac: they came from
#     the package.
set -euo pipefail
probe=$1
fixtures=$2
noto=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "output_files: $*" >&2; exit 1; }

# Plain text.
"$probe" txt "$fixtures/two_rows.json" "$work/two_rows.txt"
printf 'T\n\na\tb\n\nc\n' | cmp - "$work/two_rows.txt" || fail "the plain text of two rows differs"

for format in odt docx; do
  file=$work/study.$format
  "$probe" "$format" "$fixtures/study.json" "$file"
  "$probe" "$format" "$fixtures/study.json" "$work/again.$format"
  cmp "$file" "$work/again.$format" || fail "$format: two renderings differ"

  if [[ $format == odt ]]; then
    expected="mimetype Fonts/font0.ttf Fonts/font1.ttf Fonts/font2.ttf content.xml META-INF/manifest.xml"
  else
    expected="[Content_Types].xml _rels/.rels word/_rels/document.xml.rels word/fonts/font0.odttf word/fonts/font1.odttf word/fonts/font2.odttf word/fontTable.xml word/_rels/fontTable.xml.rels word/document.xml"
  fi
  order=$(zipinfo -1 "$file" | tr '\n' ' ')
  [[ "$order" == "$expected " ]] || fail "$format: members are '$order'"
  info=$(zipinfo -v "$file")
  count=$(wc -w <<<"$expected")
  [[ $(grep -c 'file last modified on (DOS date/time): *1980 Jan 1 00:00:00$' <<<"$info") == "$count" ]] ||
    fail "$format: not every member is dated 1980-01-01 00:00:00"
  [[ $(grep -c 'Unix file attributes (100644 octal): *-rw-r--r--$' <<<"$info") == "$count" ]] ||
    fail "$format: not every member has mode 0644"
  [[ $(grep -c 'length of extra field: *0 bytes$' <<<"$info") == "$count" ]] ||
    fail "$format: a member has an extra field"
  grep -q '^There is no zipfile comment' <<<"$info" || fail "$format: the archive has a comment"
  grep -qi 'zip64' <<<"$info" && fail "$format: 64-bit extensions"
  if [[ $format == odt ]]; then
    # The first entry: mimetype, at offset 0, stored.
    first=$(awk '/^Central directory entry #1:/,/^Central directory entry #2:/' <<<"$info")
    grep -q '^  mimetype$' <<<"$first" || fail "odt: mimetype is not the first entry"
    grep -q 'offset of local header from start of archive: *0$' <<<"$first" ||
      fail "odt: mimetype is not at offset 0"
    grep -q 'compression method: *none (stored)$' <<<"$first" || fail "odt: mimetype is compressed"
    [[ $(grep -c 'compression method: *deflated$' <<<"$info") == 5 ]] ||
      fail "odt: the other members are not deflated"
    [[ "$(head -c 77 "$file" | tail -c 39)" == application/vnd.oasis.opendocument.text ]] ||
      fail "odt: the media type does not stand at the start of the file"
  else
    [[ $(grep -c 'compression method: *deflated$' <<<"$info") == "$count" ]] ||
      fail "docx: a member is not deflated"
  fi

  for member in $(zipinfo -1 "$file" | grep -E '\.(xml|rels)$'); do
    # unzip reads names as patterns: "[[]" stands for a "[".
    unzip -p "$file" "${member//\[/[[]}" | xmllint --noout - ||
      fail "$format: $member is not well-formed XML"
  done
done

# The DOCX fonts: the key is the one GUID of the font table; the first 32
# bytes XORed with its bytes, last hexadecimal pair first, give the font.
key=$(unzip -p "$work/study.docx" word/fontTable.xml | grep -o 'w:fontKey="[^"]*"' | sort -u)
[[ $(wc -l <<<"$key") == 1 ]] || fail "docx: the fonts have different keys"
key=${key#w:fontKey=\"}
key=${key%\"}
fonts=(NotoSans-Regular.ttf NotoSansHebrew-Regular.ttf NotoSansSyriac-Regular.ttf)
for i in 0 1 2; do
  unzip -p "$work/study.docx" "word/fonts/font$i.odttf" >"$work/font$i.odttf"
  python3 - "$key" "$work/font$i.odttf" "$noto/${fonts[$i]}" <<'EOF' || fail "docx: font $i is not its font obfuscated"
import sys
key, obfuscated, font = sys.argv[1], open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read()
digits = "".join(c for c in key if c in "0123456789abcdefABCDEF")
assert len(digits) == 32 and key[0] == "{" and key[-1] == "}", key
bytes_ = bytes.fromhex(digits)[::-1]
plain = bytes(b ^ bytes_[i % 16] for i, b in enumerate(obfuscated[:32])) + obfuscated[32:]
sys.exit(0 if plain == font else 1)
EOF
done

# LibreOffice, with a font configuration that hides every Noto font.
mkdir -p "$work/fontconfig-cache" "$work/home"
cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <cachedir>$work/fontconfig-cache</cachedir>
  <selectfont><rejectfont><glob>$noto/*</glob><glob>*/noto/*</glob></rejectfont></selectfont>
</fontconfig>
EOF
export FONTCONFIG_FILE=$work/fonts.conf
if fc-list | grep -qi noto; then fail "the font configuration does not hide the Noto fonts"; fi
for format in odt docx; do
  mkdir -p "$work/pdf-$format"
  HOME=$work/home soffice "-env:UserInstallation=file://$work/libreoffice" --headless \
    --convert-to pdf --outdir "$work/pdf-$format" "$work/study.$format" >"$work/soffice-$format.log" 2>&1 ||
    { cat "$work/soffice-$format.log" >&2; fail "$format: LibreOffice could not convert it"; }
  pdf=$work/pdf-$format/study.pdf
  [[ -s "$pdf" ]] || { cat "$work/soffice-$format.log" >&2; fail "$format: LibreOffice wrote no PDF"; }
  fonts_used=$(pdffonts "$pdf")
  echo "$format:"
  echo "$fonts_used"
  for family in NotoSans-Regular NotoSansHebrew-Regular NotoSansSyriac-Regular; do
    grep -q "+$family " <<<"$fonts_used" || fail "$format: the PDF does not use $family"
  done
done
echo "output_files: passed"
