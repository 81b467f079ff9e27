#!/usr/bin/env python3
"""Writes vardec.h, the crypto module's public C and C++ header, from the member table, the list
of plug-in entry points, the identities in the interface header, the enumerations of the type
library (vd_enums.inc) and the message names and English texts, so the header cannot drift from
what the module exports and reports.

usage: make_vardec_header.py <palvex_members.inc> <plugin_entries.inc> <ipalvex.h>
                             <vd_enums.inc> <message_names.tsv> <translations.tsv>
                             <message_texts.inc> <output vardec.h>
"""
import re
import sys
import textwrap

FIELDS = ("kind", "disp", "entry", "id", "rule", "exp", "com", "eng", "comargs", "expargs",
          "comouts", "expouts", "ret", "work")


def split_top_level(text):
    """The comma-separated arguments of a macro call, ignoring commas inside parentheses."""
    parts, depth, current = [], 0, []
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(c)
    parts.append("".join(current).strip())
    return parts


def entries(table):
    """Each VD_ENTRY(...) of the table as a dict of its fields, in table order."""
    text = re.sub(r"//[^\n]*", "", table)
    found = []
    for start in re.finditer(r"\bVD_ENTRY\(", text):
        i, depth = start.end(), 1
        while depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = split_top_level(text[start.end():i - 1])
        if len(args) != len(FIELDS):
            sys.exit("make_vardec_header: an entry with %d fields: %s" % (len(args), args[:3]))
        found.append(dict(zip(FIELDS, args)))
    if not found:
        sys.exit("make_vardec_header: no entries in the member table")
    return found


def plugins(listing):
    """Each VD_PLUGIN(name, (parameters)) of the plug-in list as (name, parameters), in order."""
    text = re.sub(r"//[^\n]*", "", listing)
    found = []
    for start in re.finditer(r"\bVD_PLUGIN\(", text):
        i, depth = start.end(), 1
        while depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = split_top_level(text[start.end():i - 1])
        if len(args) != 2:
            sys.exit("make_vardec_header: a plug-in entry with %d fields: %s" % (len(args), args))
        found.append((args[0], " ".join(args[1].split())))
    if not found:
        sys.exit("make_vardec_header: no entries in the plug-in list")
    return found


def guid(header, name):
    """The initialiser text of GUID constant `name` in the interface header."""
    m = re.search(r"\b%s\s*=\s*(\{[^;]*\});" % re.escape(name), header)
    if m is None:
        sys.exit("make_vardec_header: no %s in the interface header" % name)
    return " ".join(m.group(1).split())


def number(header, name):
    m = re.search(r"\b%s\s*=\s*(\d+);" % re.escape(name), header)
    if m is None:
        sys.exit("make_vardec_header: no %s in the interface header" % name)
    return m.group(1)


def parameters(text, this=None):
    """A parenthesised parameter list, with the object first when `this` is given."""
    inner = text.strip()[1:-1].strip()
    items = ([this] if this else []) + ([inner] if inner else [])
    return "(" + (", ".join(items) if items else "void") + ")"


# ---- The enumerations of the type library ---------------------------------------------------

ENUM_ROW = re.compile(r"^(VD_ENUM|VD_VALUE|VD_ENUM_END)\((.*)\)\s*$")


def enumerations(text):
    """The enumerations of the table vd_enums.inc: (name, help string, description, [(value name,
    value, comment)]), in the table's order. The description is the comment just above an
    enumeration's row; a value's comment is its help string, else the comment just above it."""
    found, above = [], []
    for line in text.splitlines():
        if line.startswith("//"):
            above.append(line[2:].strip())
            continue
        m = ENUM_ROW.match(line)
        if m is None:
            above = []
            continue
        args = [a.strip() for a in re.findall(r'"[^"]*"|[^,]+', m.group(2))]
        if m.group(1) == "VD_ENUM":
            found.append((args[0], args[2].strip('"'), " ".join(above), []))
        elif m.group(1) == "VD_VALUE":
            if not found or found[-1][0] != args[0]:
                sys.exit("make_vardec_header: a value outside its enumeration: %s" % line)
            help_string = args[4].strip('"')
            found[-1][3].append((args[2], args[3], help_string or " ".join(above)))
        above = []
    if len(found) != 15 or any(not values for *_, values in found):
        sys.exit("make_vardec_header: expected the 15 enumerations of the type library, found %d"
                 % len(found))
    return found


def enumeration_of_property(enums):
    """Each configuration property an enumeration names in its description -> the enumeration."""
    out = {}
    for name, _, description, _ in enums:
        for prop in re.findall(r"\b(Cfg\w+)", description):
            out[prop] = name
    return out


# ---- Message numbers -------------------------------------------------------------------------

def tsv_rows(text):
    return [line.split("\t") for line in text.splitlines() if line and not line.startswith("#")]


def public_message_name(name):
    """kMsgUntrustedRoot -> vdMsgUntrustedRoot: the module's names, in the header's vd prefix."""
    return "vd" + name[1:]


def neutral_texts(table):
    """The texts of the catalogue's first block ({n, "text"}, rows) by number: for the numbers
    that have one text in every language, such as 100, the product name."""
    return {int(n): text.replace('\\"', '"')
            for n, text in re.findall(r'^\{(\d+), "((?:[^"\\]|\\.)*)"\},$', table, re.M)
            if int(n) < 10000}


def comment_text(text):
    """A text fit for a C comment on one line."""
    return text.replace("*/", "* /").replace("\\r", "").replace("\\n", " ").strip()


# ---- One-line descriptions of the members ----------------------------------------------------

WORDS = [("SenderSignature", "sender signature"), ("SenderKeyExchange", "sender key exchange"),
         ("ReceiverKeyExchange", "receiver key exchange"),
         ("SenderAuthentication", "sender authentication"),
         ("TimeStampSignature", "time-stamp signer"), ("TimeStamp", "time stamp"),
         ("AuthAttr", "signed attribute "), ("SigningCertificateV2", "signing-certificate-v2"),
         ("SigningCertificate", "signing-certificate"), ("SigningTime", "signing time"),
         ("HashAlgorithm", "hash algorithm"), ("IssuerStrOID", "issuer (OID form)"),
         ("IssuerStrSimple", "issuer (simple form)"), ("IssuerStrX500", "issuer (X.500 form)"),
         ("SubjectStrOID", "subject (OID form)"), ("SubjectStrSimple", "subject (simple form)"),
         ("SubjectStrX500", "subject (X.500 form)"), ("IssuerCN", "issuer common name"),
         ("SubjectCN", "subject common name"), ("SubjectE", "subject e-mail"),
         ("NotAfter", "end of validity"), ("NotBefore", "start of validity"),
         ("Cert", "certificate "), ("Pem", " as Base64 text"), ("SN", " serial number"),
         ("Str", " text"), ("Number", " number"), ("Idx", " index")]
LAST_CERT_ROLES = ("SenderSignature", "SenderKeyExchange", "ReceiverKeyExchange",
                   "TimeStampSignature")


def words(name):
    for key, text in WORDS:
        name = name.replace(key, " " + text + " ")
    name = re.sub(r"(?<=[a-z])(?=[A-Z])", " ", name)
    text = " ".join(name.lower().split())
    for lower, proper in (("x.500", "X.500"), ("oid", "OID"), ("base64", "Base64"),
                          ("csp", "CSP"), ("pem", "PEM"), ("utc", "UTC"), ("tsa", "TSA")):
        text = re.sub(r"\b%s\b" % re.escape(lower), proper, text)
    return text


# The methods whose work the member table names only by the engine call.
METHOD_TEXT = {
    "VerifyCertificateChain": "checks the chain of the last certificate of role nCertType",
    "SetPresentCardCSP": "selects the provider of the card in the reader",
    "SelectCryptographicServiceProvider": "lets the user pick the provider in a dialog",
    "SetLastCertSenderSignatureForIssuerAndSN":
        "takes the \"MY\" certificate of this issuer (X.500 text) and serial (hex) as the signer",
    "SetLastCertSenderKeyExchangeForIssuerAndSN":
        "takes the \"MY\" certificate of this issuer and serial as the sender key exchange one",
    "SetLastCertReceiverKeyExchangeForIssuerAndSN":
        "takes the certificate of this issuer and serial as the current receiver",
    "ShowCertPem": "shows the certificate given as Base64 text",
    "ShowDefaultOptionsDlg": "shows the options dialog",
    "ReleaseLastCert": "forgets the last certificate of role nCert",
    "ReleaseAllLastCerts": "forgets every last certificate",
    "DeleteCerts": "deletes the card's or provider's certificates that match",
    "CreateGuid": "a new GUID as text in the VdGuidForm form",
    "SendMail": "sends the last message by plain SMTP",
    "LastMessageSaveAs": "writes the last decoded message's content to the file that "
                         "bstrSaveDestination names (a file, not a folder), or with "
                         "CfgFileHeader 1 unpacks its bundled files into that folder",
    "ReleaseLastMessage": "forgets the last decoded message",
    "GetFileNameDlg": "asks for file names in a file dialog (VdGetFileNameDlg)",
    "HexToDec": "a hexadecimal number as decimal text",
    "About": "the module's name and version",
    "Unregister": "removes the module's registration",
    "CreateTimeStampRespInit": "prepares the time-stamp responder",
    "CreateTimeStampResp": "answers a time-stamp request",
}

CREATE_VERBS = {0x1: "encodes", 0x2: "signs", 0x4: "encrypts", 0x6: "signs and encrypts",
                0x4000000: "time-stamps", 0x1000000: "attaches the data to the signature of",
                0x2000000: "detaches the data from the signature of"}
DECODE_VERBS = {0x1: "decodes", 0x2: "verifies", 0x4: "decrypts", 0x6: "decrypts and verifies",
                0x4000000: "verifies the time stamp of",
                0x1000000: "attaches the data to the signature in",
                0x2000000: "detaches the data from the signature in"}


def parameter_named(e, part):
    """The name of the member's exported parameter whose name holds `part`, or None."""
    return next((p.split()[-1].lstrip("*") for p in split_top_level(e["eng"].strip()[1:-1])
                 if part in p), None)


def detached_files(e):
    return parameter_named(e, "Files") or "the data argument"


def save_destination(e, flags):
    """What a decode's destination is: the clause for members that write their content out."""
    destination = parameter_named(e, "SaveDestination")
    if destination is None or not flags & 0x20 or flags & 0x7000008:
        return ""
    return ("; %s names the file the content is written to (a file, not a folder), or with "
            "CfgFileHeader 1 the folder its bundled files are unpacked into" % destination)


def describe_work(e):
    """What a member does, from its work and name, in a few words."""
    name, work = e["disp"], e["work"]
    m = re.match(r"(CREATE|DECODE|HASH)\((0x[0-9A-Fa-f]+)", work)
    if m:
        flags = int(m.group(2), 16)
        source = ("the files named in the input (joined by \"|\")" if flags & 0x20 else
                  "the message text")
        if flags & 0x800000:
            source = "the message in the file named by the input"
        if m.group(1) == "HASH":
            return "the hash of %s%s" % (source, ", Base64-encoded" if flags & 0x1 else "")
        if m.group(1) == "DECODE":
            if flags & 0x40 and not flags & 0x4000000:
                asked = {0x100000: "the message type", 0x200000: "the content type OID"}
                what = next((t for bit, t in asked.items() if flags & bit), None)
                rest = name[len("GetSignedMessage"):] if name.startswith("GetSignedMessage") else ""
                if what:
                    return what + " of the message"
                if rest in ("", "File"):
                    return ("the content of the signed message, its signatures verified" +
                            save_destination(e, flags))
                return "the %s of the signed message" % words(rest)
            verb = DECODE_VERBS.get(flags & 0x7000007, "reads")
            if flags & 0x20 and not flags & 0x7800000:
                # The files of a verify or decrypt are the detached data or the destination.
                source = "the message text"
            extra = ""
            if flags & 0x8:
                extra = ", the detached data given apart" + (
                    " as the files named in %s (joined by \"|\")" % detached_files(e)
                    if flags & 0x20 else "")
            return "%s %s%s%s" % (verb, source, extra, save_destination(e, flags))
        verb = CREATE_VERBS.get(flags & 0x7000007, "makes")
        parts = [verb, source]
        if flags & 0x8:
            parts.append("(detached)")
        parts.append("into the file named by the output" if flags & 0x400000 else
                     "into a new string")
        if flags & 0x80:
            parts.append("with the previous operation's certificates")
        return " ".join(parts)
    if name in METHOD_TEXT:
        return METHOD_TEXT[name]
    if name.startswith("SetDefaultCert"):
        return "lets the user choose the persisted default %s certificate" % words(
            name[len("SetDefaultCert"):])
    if name.startswith("ShowDefaultCert"):
        return "shows the default %s certificate" % words(name[len("ShowDefaultCert"):])
    if name.startswith("ShowLastCert"):
        return "shows the last %s certificate" % words(name[len("ShowLastCert"):])
    if name in ("SetAuthenticationCert", "SetCertTsa", "ShowCertTsa"):
        return words(name)
    if e["kind"] == "METHOD":
        return words(name)
    return describe_property(name)


def describe_property(name):
    if name.startswith("Cfg"):
        return "the setting " + name
    if name.startswith("LastCert"):
        rest = name[len("LastCert"):]
        role = next((r for r in LAST_CERT_ROLES if rest.startswith(r)), "")
        field = rest[len(role):]
        return "the %s of the last %s certificate" % (
            words(field) if field != "Pem" else "Base64 text", words(role))
    if name.startswith("DefaultCert"):
        role = name[len("DefaultCert"):].removesuffix("Pem")
        return "the persisted default %s certificate as Base64 text" % words(role)
    # The results of the last operation, by what they describe.
    for prefix, owner in (("LastErrorSignature", "the current signature's error"),
                          ("LastError", "the last operation's error"),
                          ("LastTimeStampAuthAttr", "the last time stamp's signed attribute"),
                          ("LastTimeStamp", "the last time stamp's"),
                          ("LastAuthAttr", "the current signature's signed attribute"),
                          ("LastSignature", "the current signature's"),
                          ("LastMessage", "the last message")):
        if name.startswith(prefix):
            rest = words(name[len(prefix):])
            return "%s %s" % (owner, rest) if rest else owner
    return words(name)


def export_result(e):
    """The result rule of an exported function, in a few words."""
    if e["rule"] == "R2":
        return "returns the number whose text it delivers"
    if e["rule"] == "R1" and e["kind"] == "GET":
        return "returns the number itself"
    if e["rule"] == "R1":
        return "returns the message number (0 done)"
    if e["rule"] == "RL":
        return "returns the message number and stores the count or type"
    return "returns 0 or the message number"


def com_result(e):
    return {"R1": "S_OK, the value in the last argument",
            "R2": "S_OK always, the text in the argument",
            "R3": "S_OK, or E_FAIL when the message number is not 0",
            "RL": "S_OK or E_FAIL, the value stored in both cases"}[e["rule"]]


def comment_lines(text, indent=""):
    """`text` as a C comment wrapped at 100 columns."""
    return textwrap.wrap("/* %s */" % text, 100, initial_indent=indent,
                         subsequent_indent=indent + "   ", break_on_hyphens=False)


def member_comment(e, enum_of):
    what = describe_work(e)
    if e["kind"] == "GET":
        what = "reads " + what
    elif e["kind"] == "PUT":
        what = "sets " + what
    prop = e["disp"]
    if prop.endswith("HashAlgorithmNumber"):
        enum_of = dict(enum_of, **{prop: "VdHashAlgorithms"})
    elif prop.endswith("EncryptionAlgorithmNumber"):
        enum_of = dict(enum_of, **{prop: "VdContentEncryptionAlgorithms"})
    if e["kind"] != "METHOD" and prop in enum_of:
        what += " (%s %s)" % ("enum" if enum_of[prop][0] == "v" else "", enum_of[prop])
        what = what.replace("( ", "(")
    return what[0].upper() + what[1:]


def main(argv):
    if len(argv) != 9:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        table = entries(f.read())
    with open(argv[2], encoding="utf-8") as f:
        plugin_entries = plugins(f.read())
    with open(argv[3], encoding="utf-8") as f:
        header = f.read()
    with open(argv[4], encoding="utf-8") as f:
        enums = enumerations(f.read())
    with open(argv[5], encoding="utf-8") as f:
        names = {int(n): name for n, name in tsv_rows(f.read())}
    with open(argv[6], encoding="utf-8") as f:
        english = {int(row[0]): row[2] for row in tsv_rows(f.read())}
    with open(argv[7], encoding="utf-8") as f:
        neutral = neutral_texts(f.read())
    enum_of = enumeration_of_property(enums)

    out = []
    w = out.append
    w("/* vardec.h: the crypto module (libVardec.so) for C and C++ callers: the identities of its")
    w("   type library, class and interface, the type library's enumerations, the message numbers")
    w("   the module reports, IPalvex as a vtable struct in its slot order, and every exported")
    w("   function with its own parameter order (which differs from the interface entry's for")
    w("   some). The functions return the module's message number (0 done); strings and arrays")
    w("   handed out are the caller's to free. Link libVardec.so and libnodrim_platform.so")
    w("   (pkg-config nodrim), or create Palvex through COM once the module is registered.")
    w("")
    w("   Generated from the module's member table, enumerations and message tables at build")
    w("   time; do not edit. */")
    w("#ifndef VARDEC_H")
    w("#define VARDEC_H")
    w("")
    w('#include "nodrim_platform.h"')
    w("")
    w("/* LIBID_VARDECLib, version %s.%s; CLSID_Palvex (ProgID \"Vardec.Palvex\"); IID_IPalvex. */"
      % (number(header, "kVardecLibMajor"), number(header, "kVardecLibMinor")))
    for name in ("LIBID_VARDECLib", "CLSID_Palvex", "IID_IPalvex"):
        w("NODRIM_IDENTITY GUID %s = %s;" % (name, guid(header, name)))
    w("")
    w("/* The enumerations of the type library. Every value is a 32-bit constant; the properties")
    w("   and arguments they are used with take them as the integer type they declare. The")
    w("   enumeration vdToFile shares its name with the VdAction value vdToFile, as in the type")
    w("   library: name the enumeration as `enum vdToFile`. */")
    for name, help_string, description, values in enums:
        w("")
        out.extend(comment_lines("%s (\"%s\")%s" % (
            name, help_string, ": " + comment_text(description) if description else "")))
        w("%senum %s {" % ("" if name == "vdToFile" else "typedef ", name))
        for i, (value_name, value, comment) in enumerate(values):
            line = "  %s = %s%s" % (value_name, value, "," if i + 1 < len(values) else "")
            if comment:
                line += " /* %s */" % comment_text(comment)
            w(line)
        w("}%s;" % ("" if name == "vdToFile" else " " + name))
    w("")
    w("/* The message numbers the module reports (GetLastErrorNumberW, and the result of every")
    w("   function), with their English texts (CfgLanguageNumber 2; 0 Czech is the default, 1")
    w("   Slovak). 1500-1513 are additional information (GetLastErrorInfoNumberW); 100 is the")
    w("   module's product name, one text in every language. */")
    w("enum {")
    numbered = sorted(n for n in names if n < 8000)
    for i, n in enumerate(numbered):
        text = english.get(n, neutral.get(n))
        if text is None:
            sys.exit("make_vardec_header: message %d has no English text" % n)
        w("  %s = %d%s /* %s */" % (public_message_name(names[n]), n,
                                    "," if i + 1 < len(numbered) else "",
                                    comment_text(text)))
    w("};")
    w("")
    w("typedef struct IPalvex IPalvex;")
    w("/* IPalvexVtbl: IUnknown's and IDispatch's entries, then one per member, each returning an")
    w("   HRESULT: S_OK, or E_FAIL when the operation's message number is not 0 (read it from")
    w("   get_LastErrorNumber); entries that deliver a value say so. */")
    w("typedef struct IPalvexVtbl {")
    w("  NODRIM_IDISPATCH_ENTRIES(IPalvex)")
    for e in table:
        out.extend(comment_lines("%s; %s." % (member_comment(e, enum_of), com_result(e)), "  "))
        w("  HRESULT(STDMETHODCALLTYPE* %s)%s;" % (e["entry"], parameters(e["com"], "IPalvex* This")))
    w("} IPalvexVtbl;")
    w("struct IPalvex {")
    w("  const IPalvexVtbl* lpVtbl;")
    w("};")
    w("")
    w("NODRIM_BEGIN_C")
    w("")
    exported = 0
    for e in table:
        m = re.fullmatch(r"EXP\((\w+)\)", e["exp"])
        if m is None:
            continue
        out.extend(comment_lines("%s: %s; %s." % (m.group(1), member_comment(e, enum_of),
                                                  export_result(e))))
        w("LONG WINAPI %s%s;" % (m.group(1), parameters(e["eng"])))
        exported += 1
    w("")
    w("/* The plug-in entry points: Windows-1250 texts in, reserved arguments ignored. elo_sign and")
    w("   elo_attach_signatures / elo_detach_signatures give 1 for success and 0 for failure (the")
    w("   reason in GetLastErrorNumberW); elo_sign_batch and elo_verify give the message number. */")
    for name, params in plugin_entries:
        w("LONG WINAPI %s%s;" % (name, parameters(params)))
    w("")
    w("NODRIM_END_C")
    w("")
    w("#endif /* VARDEC_H */")
    if exported == 0:
        sys.exit("make_vardec_header: the member table exports nothing")
    text = "\n".join(out) + "\n"
    # Rewritten only when it changes, so what includes it is not rebuilt for nothing.
    try:
        with open(argv[8], encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(argv[8], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
