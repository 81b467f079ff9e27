// Built by a test: crypto_certs links the shared create pieces, so their headers are in reach.
#include "crypto/create_shared/data_blob.h"

DWORD ProbeBlobSize(const CDataBlob& blob) { return blob.size(); }
