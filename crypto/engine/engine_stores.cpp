// The engine's two system stores, "MY" and "AddressBook", opened on first use and kept open;
// every side that looks certificates up reaches them here.
#include "crypto/engine/crypto_context.h"

#include "platform/crypt/cert_store.h"

const CertStoreRef& CCryptoContext::OpenMyStore() {
  if (!myStore) myStore = platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreMy);
  return myStore;
}

const CertStoreRef& CCryptoContext::OpenAddressBookStore() {
  if (!addressBookStore)
    addressBookStore = platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreAddressBook);
  return addressBookStore;
}
