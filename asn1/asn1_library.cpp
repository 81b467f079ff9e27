// The ASN.1 library; its types arrive with their own files.
