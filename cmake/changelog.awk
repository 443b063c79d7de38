# SPDX-License-Identifier: Apache-2.0
# Reads CHANGELOG.md and writes one of three things, chosen with -v format=...:
#
#   newest     "VERSION DATE" of the newest release (the first heading)
#   debian     the Debian changelog, every release as version-revision, for the package named
#              by -v package=..., -v revision=... and -v maintainer="Name <address>"
#   appstream  the <release> elements of the AppStream metadata, newest first
#
# The file's grammar: anything before the first release heading is ignored; a release is a
# heading "## VERSION (YYYY-MM-DD)" followed by items, each "- text" with its continuation lines
# indented by two spaces; blank lines are skipped. Backticks are dropped from the items. Anything
# else is an error, reported with its line number, and the exit status is then 1, so that a
# malformed changelog stops the configure instead of giving an empty or wrong one.

function fail(message) {
    printf "CHANGELOG.md:%d: %s\n", NR, message > "/dev/stderr"
    failed = 1
    exit 1
}

function xml(text) {
    gsub(/&/, "\\&amp;", text)
    gsub(/</, "\\&lt;", text)
    gsub(/>/, "\\&gt;", text)
    return text
}

# The day of the week, 0 for Sunday (Sakamoto's method).
function weekday(y, m, d,    t) {
    split("0 3 2 5 0 3 5 1 4 6 2 4", t, " ")
    if (m < 3) {
        y -= 1
    }
    return (y + int(y / 4) - int(y / 100) + int(y / 400) + t[m] + d) % 7
}

# "2026-12-22" as RFC 5322 wants it in a Debian changelog: "Tue, 22 Dec 2026 12:00:00 +0000".
function rfc5322(date,    part, days, months) {
    split(date, part, "-")
    split("Sun Mon Tue Wed Thu Fri Sat", days, " ")
    split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
    return sprintf("%s, %02d %s %04d 12:00:00 +0000", days[weekday(part[1] + 0, part[2] + 0,
                   part[3] + 0) + 1], part[3] + 0, months[part[2] + 0], part[1] + 0)
}

# Ends the item being read, if any.
function endItem() {
    if (item == "") {
        return
    }
    if (format == "appstream") {
        printf "          <li>%s</li>\n", xml(item)
    }
    item = ""
}

# Ends the release being read, if any.
function endRelease() {
    endItem()
    if (version == "") {
        return
    }
    if (items == 0) {
        fail("release " version " lists no change")
    }
    if (format == "debian") {
        printf "\n -- %s  %s\n", maintainer, rfc5322(date)
    } else if (format == "appstream") {
        print "        </ul>"
        print "      </description>"
        print "    </release>"
    }
}

BEGIN {
    if (format != "newest" && format != "debian" && format != "appstream") {
        fail("unknown format '" format "'")
    }
    if (format == "debian" && (package == "" || revision == "" || maintainer == "")) {
        fail("the Debian changelog needs package, revision and maintainer")
    }
    releases = 0
}

/^## / {
    endRelease()
    if (!match($0, /^## [0-9]+(\.[0-9]+)*(~[0-9A-Za-z.]+)? \([0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]\)$/)) {
        fail("a release heading is \"## VERSION (YYYY-MM-DD)\", not \"" $0 "\"")
    }
    version = $2
    date = substr($3, 2, 10)
    items = 0
    releases += 1
    if (format == "newest") {
        print version, date
        exit 0
    } else if (format == "debian") {
        if (releases > 1) {
            print ""
        }
        printf "%s (%s-%s) unstable; urgency=medium\n\n", package, version, revision
    } else {
        printf "    <release version=\"%s\" date=\"%s\">\n", version, date
        print "      <description>"
        print "        <ul>"
    }
    next
}

version == "" {
    next # the introduction
}

/^$/ {
    next
}

{
    gsub(/`/, "")
}

/^- / {
    endItem()
    items += 1
    item = substr($0, 3)
    if (format == "debian") {
        print "  * " item
    }
    next
}

/^  [^ ]/ && item != "" {
    text = substr($0, 3)
    item = item " " text
    if (format == "debian") {
        print "    " text
    }
    next
}

{
    fail("a change is \"- text\", continued on lines indented by two spaces, not \"" $0 "\"")
}

END {
    if (failed) {
        exit 1
    }
    if (releases == 0) {
        fail("no release heading \"## VERSION (YYYY-MM-DD)\"")
    }
    if (format != "newest") {
        endRelease()
    }
}
