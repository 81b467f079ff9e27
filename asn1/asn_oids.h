// The object identifiers of CMS signed data, its attributes and its algorithms, as dotted text:
// the one list the ASN.1 library and the crypto module name them from.
#pragma once

// Content types (RFC 5652 4, 5, 6; RFC 3161 2.4.2).
inline constexpr char kAsnOidData[] = "1.2.840.113549.1.7.1";
// These names are compared by exact text and encoded through asn1::OidContents. For example, the
// common prefix "1.2.840.113549" encodes to 2A 86 48 86 F7 0D.
inline constexpr char kAsnOidSignedData[] = "1.2.840.113549.1.7.2";
inline constexpr char kAsnOidEnvelopedData[] = "1.2.840.113549.1.7.3";
inline constexpr char kAsnOidTstInfo[] = "1.2.840.113549.1.9.16.1.4";

// Signed attributes (RFC 5652 11; RFC 5035; RFC 2634).
inline constexpr char kAsnOidContentTypeAttr[] = "1.2.840.113549.1.9.3";
inline constexpr char kAsnOidMessageDigestAttr[] = "1.2.840.113549.1.9.4";
inline constexpr char kAsnOidSigningTimeAttr[] = "1.2.840.113549.1.9.5";
inline constexpr char kAsnOidSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
// This differs from kAsnOidSigningCertificate only in its last arc, 47 instead of 12.
inline constexpr char kAsnOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";

// Unsigned attributes of CAdES (ETSI TS 101 733).
inline constexpr char kAsnOidSignatureTimeStamp[] = "1.2.840.113549.1.9.16.2.14";
inline constexpr char kAsnOidCertificateRefs[] = "1.2.840.113549.1.9.16.2.21";
inline constexpr char kAsnOidRevocationRefs[] = "1.2.840.113549.1.9.16.2.22";
inline constexpr char kAsnOidCertificateValues[] = "1.2.840.113549.1.9.16.2.23";
inline constexpr char kAsnOidRevocationValues[] = "1.2.840.113549.1.9.16.2.24";
inline constexpr char kAsnOidArchiveTimeStamp[] = "1.2.840.113549.1.9.16.2.27";
// The version 2 archive time stamp is arc 48, next to the signingCertificateV2 arc 47.
inline constexpr char kAsnOidArchiveTimeStampV2[] = "1.2.840.113549.1.9.16.2.48";

// Signature algorithms (RFC 8017 A.2; RFC 5758 3.2; RFC 3279 2.2.3).
inline constexpr char kAsnOidRsaEncryption[] = "1.2.840.113549.1.1.1";
inline constexpr char kAsnOidMd2WithRsa[] = "1.2.840.113549.1.1.2";
inline constexpr char kAsnOidMd4WithRsa[] = "1.2.840.113549.1.1.3";
inline constexpr char kAsnOidMd5WithRsa[] = "1.2.840.113549.1.1.4";
inline constexpr char kAsnOidSha1WithRsa[] = "1.2.840.113549.1.1.5";
// SHA-224 with RSA is arc 14, after arcs 11 to 13 for SHA-256, 384 and 512, so the order of this
// list is not the order of the arcs.
inline constexpr char kAsnOidSha224WithRsa[] = "1.2.840.113549.1.1.14";
inline constexpr char kAsnOidSha256WithRsa[] = "1.2.840.113549.1.1.11";
inline constexpr char kAsnOidSha384WithRsa[] = "1.2.840.113549.1.1.12";
inline constexpr char kAsnOidSha512WithRsa[] = "1.2.840.113549.1.1.13";
inline constexpr char kAsnOidRsaPss[] = "1.2.840.113549.1.1.10";
inline constexpr char kAsnOidMgf1[] = "1.2.840.113549.1.1.8";
// ECDSA with SHA-1 is arc 4.1, while the SHA-2 variants below sit one level deeper under 4.3.
inline constexpr char kAsnOidEcdsaWithSha1[] = "1.2.840.10045.4.1";
inline constexpr char kAsnOidEcdsaWithSha224[] = "1.2.840.10045.4.3.1";
inline constexpr char kAsnOidEcdsaWithSha256[] = "1.2.840.10045.4.3.2";
inline constexpr char kAsnOidEcdsaWithSha384[] = "1.2.840.10045.4.3.3";
inline constexpr char kAsnOidEcdsaWithSha512[] = "1.2.840.10045.4.3.4";
inline constexpr char kAsnOidEcPublicKey[] = "1.2.840.10045.2.1";

// Digest algorithms (RFC 3279 2.1; RFC 5754 2).
inline constexpr char kAsnOidMd2[] = "1.2.840.113549.2.2";
inline constexpr char kAsnOidMd4[] = "1.2.840.113549.2.4";
// This encodes to the element 06 05 2B 0E 03 02 1A: the first subidentifier is 40 * 1 + 3 = 43,
// which is 2B.
inline constexpr char kAsnOidSha1[] = "1.3.14.3.2.26";
// The SHA-2 digests share the prefix 2.16.840.1.101.3.4.2, whose first subidentifier is 2 * 40 +
// 16 = 96, octet 60. Arcs 1 to 3 are SHA-256, 384 and 512, and arc 4 is SHA-224.
inline constexpr char kAsnOidSha224[] = "2.16.840.1.101.3.4.2.4";
inline constexpr char kAsnOidSha256[] = "2.16.840.1.101.3.4.2.1";
inline constexpr char kAsnOidSha384[] = "2.16.840.1.101.3.4.2.2";
inline constexpr char kAsnOidSha512[] = "2.16.840.1.101.3.4.2.3";
