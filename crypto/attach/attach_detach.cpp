// AttachDetachSignedData: a detached signature given its data, or a signed message without it,
// on SignedData's top-level elements: element 2 (encapContentInfo) is replaced, in merge mode
// the lists are joined with an existing output file's, and every other byte is kept.
#include "crypto/attach/attach_detach.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "asn1/asn_oids.h"
#include "crypto/attach/merge_signer_infos.h"
#include "asn1/der_builder.h"
#include "asn1/der_reader.h"
#include "crypto/cms/digest.h"
#include "crypto/cms/signed_data_edit.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/signer_verify.h"
#include "crypto/create_shared/create_input.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/create_shared/output_file_list.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "crypto/validation/signer_cert.h"
#include "crypto/validation/one_message.h"
#include "crypto/validation/signers_cover.h"
#include "platform/sys/last_error.h"

namespace {

using vardec::cms::Bytes;
using vardec::cms::SignedMessage;
using vardec::cms::SignerView;
using vardec::cms::TopLevel;
using vardec::cms::TopLevelEdit;

// ReadSignedMessage: `der` read as a ContentInfo of signed data. 0; 1015 for a ContentInfo of
// another type; 32 for anything that is no ContentInfo of SignedData with at least its four
// required elements (version, digestAlgorithms, encapContentInfo, signerInfos) and whose
// encapContentInfo is not of type data; 2 for memory.
LONG ReadSignedMessage(Bytes der, std::unique_ptr<SignedMessage>* out) {
  // ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }
  Bytes in = der;
  asn1::Tlv info, type;
  Bytes inside;
  if (!asn1::ReadTlvExpecting(&in, kAsnTagSequence, &info)) {
    return kMsgAsnDecodeFailed;
  }
  inside = info.content;
  if (!asn1::ReadTlvExpecting(&inside, kAsnTagOid, &type)) {
    return kMsgAsnDecodeFailed;
  }
  const std::vector<BYTE> signed_data = asn1::EncodeOid(kAsnOidSignedData);
  if (!std::ranges::equal(type.element, signed_data)) return kMsgNotSignedMessage;
  DWORD error = 0;
  *out = SignedMessage::Parse(der, &error);
  if (!*out) return error == kAsnNoMemory ? kMsgOutOfMemory : kMsgAsnDecodeFailed;
  if ((*out)->ContentType() != kAsnOidData) return kMsgAsnDecodeFailed;
  return 0;
}

// EncapsulatedData: EncapsulatedContentInfo ::= SEQUENCE { eContentType data,
// eContent [0] EXPLICIT OCTET STRING OPTIONAL }, with `content` or, when null, without it.
bool EncapsulatedData(const Bytes* content, std::vector<BYTE>* out) {
  asn1::DerBuilder b;
  b.Add(kAsnTagSequence, [&](asn1::DerBuilder& seq) {
    seq.AddOid(kAsnOidData);
    if (content != nullptr) {
      seq.Add(AsnContextTag(0), [&](asn1::DerBuilder& explicit_content) {
        explicit_content.AddBorrowedPrimitive(kAsnTagOctetString, *content);
      });
    }
  });
  return b.Finish(out);
}

// The top-level element of `message` named `which`, as encoded (empty when absent).
Bytes ElementOf(const SignedMessage& message, TopLevel which) {
  const CAsnSignedData& sd = message.signedData();
  switch (which) {
    case TopLevel::kDigestAlgorithms:
      return vardec::cms::ElementOf(sd.digestAlgorithms);
    case TopLevel::kEncapContentInfo:
      return vardec::cms::ElementOf(sd.encapContentInfo);
    case TopLevel::kCertificates:
      return vardec::cms::ElementOf(sd.certificates);
    case TopLevel::kCrls:
      return vardec::cms::ElementOf(sd.crls);
    case TopLevel::kSignerInfos:
      return vardec::cms::ElementOf(sd.signerInfos);
  }
  return {};
}

// OneExistingMessage: the bytes *blob of the existing output file as the one message it holds:
// DER with vdFileDer, else decoded from their Base64 or PEM text into *blob. 0; 23 when
// anything follows that message (the file is rewritten whole, so it would be lost); the
// decoder's numbers.
LONG OneExistingMessage(CCryptoContext& engine, CDataBlob* blob) {
  if (engine.CfgToFile & vdFileDer) {
    return vardec::validation::CheckOneMessage({blob->data(), blob->size()});
  }
  const char* text = reinterpret_cast<const char*>(blob->data());
  CDataBlob decoded;
  if (LONG n = decoded.DecodeBase64(text, blob->size())) return n;
  if (LONG n = vardec::validation::CheckOneMessage({decoded.data(), decoded.size()}, text,
                                                   blob->size())) {
    return n;
  }
  *blob = std::move(decoded);
  return 0;
}

// ReadExisting: the existing output file, the current path of `files`, raw with vdFileDer, else
// Base64 or PEM text, read under the output's update so that the merged result replaces what
// was read: the one message it holds (OneExistingMessage). 0 with *present; a missing (14) or
// empty (29) file is no failure and leaves *present false; other numbers end the operation.
LONG ReadExisting(CCryptoContext& engine, COutputFileList* files, CDataBlob* blob,
                  bool* present) {
  *present = false;
  const LONG n = files->ReadCurrent(blob);
  if (n == kMsgFileOpenFailed || n == kMsgEmptyFile) {
    SetLastError(0);  // a fresh output, not a failure
    return 0;
  }
  if (n != 0) return n;
  if (LONG m = OneExistingMessage(engine, blob)) return m;
  *present = true;
  return 0;
}

bool SameBytes(Bytes a, const BYTE* b, DWORD b_length) {
  return a.size() == b_length && (b_length == 0 || std::equal(a.begin(), a.end(), b));
}

// Merged: the edits of merge mode: the SignerInfos of `existing` followed by the input's new
// ones and, as for them, the digest algorithms, certificates and CRLs of `existing` followed
// by the input's that it lacks; a list the input adds nothing to stays the existing file's,
// byte for byte. 0 with *new_signers false when the input adds no SignerInfo; 39 when
// `stamped` (a signer of `existing` carries an archive time stamp) and its certificates or
// CRLs would change, which would break that stamp.
LONG Merged(const SignedMessage& input, const SignedMessage& existing, bool stamped,
            std::vector<std::vector<BYTE>>* storage, std::vector<TopLevelEdit>* edits,
            bool* new_signers) {
  std::vector<BYTE> signers;
  LONG n = vardec::MergeSignerInfoSets(ElementOf(input, TopLevel::kSignerInfos),
                                       ElementOf(existing, TopLevel::kSignerInfos), &signers);
  if (n != 0) return n;
  *new_signers = !signers.empty();
  if (!*new_signers) return 0;
  const std::pair<TopLevel, BYTE> lists[] = {{TopLevel::kDigestAlgorithms, kAsnTagSet},
                                             {TopLevel::kCertificates, AsnContextTag(0)},
                                             {TopLevel::kCrls, AsnContextTag(1)}};
  std::vector<TopLevelEdit> list_edits;
  for (auto [which, tag] : lists) {
    const Bytes mine = ElementOf(input, which);
    const Bytes theirs = ElementOf(existing, which);
    std::vector<BYTE> joined;
    std::size_t added = 0;
    n = vardec::AppendMissingMembers(tag, mine, theirs, &joined, &added);
    if (n != 0) return n;
    if (added == 0) {
      if (!std::ranges::equal(theirs, mine)) list_edits.push_back({which, theirs});
      continue;
    }
    if (stamped && which != TopLevel::kDigestAlgorithms) return kMsgDataMismatch;
    storage->push_back(std::move(joined));
    list_edits.push_back({which, storage->back()});
  }
  storage->push_back(std::move(signers));
  edits->push_back({TopLevel::kSignerInfos, storage->back()});
  edits->insert(edits->end(), list_edits.begin(), list_edits.end());
  return 0;
}

// WriteResult: the message `der` as the operation's output: DER or Base64 text into the
// output file, or Base64 text as the text result.
LONG WriteResult(CCryptoContext& engine, const std::vector<BYTE>& der, bool to_file,
                 COutputFileList* files, BSTR* text_result) {
  const DWORD length = static_cast<DWORD>(der.size());
  if (to_file && (engine.CfgToFile & vdFileDer)) return files->Write(der.data(), length);
  std::unique_ptr<char, CCryptoContext::FreeBytes> text;
  DWORD text_length = 0;
  if (LONG n = vardec::EncodeBase64(der.data(), length, &text, &text_length)) return n;
  const DWORD chars = text_length - 1;  // without the terminating zero
  if (to_file) return files->Write(reinterpret_cast<const BYTE*>(text.get()), chars);
  if (text_result != nullptr) {
    const std::u16string wide(text.get(), text.get() + chars);
    *text_result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (*text_result == nullptr) return kMsgOutOfMemory;
  }
  return 0;
}

}  // namespace

namespace vardec::attach {

LONG AttachDetachSignedData(CCryptoContext& engine, const BYTE* der, DWORD length, DWORD flags,
                            BSTR destination, BSTR* text_result) {
  try {
    const bool attach = (flags & vdSignatureDataAttach) != 0;
    const bool to_file = (flags & vdToFileAction) != 0;
    const bool merge = (engine.CfgToFile & vdAddIntoPkcs7) && !(engine.CfgToFile & vdOverwrite);
    if (to_file && text_result == nullptr) return kMsgNoFileLocation;
    BSTR output_path = to_file ? *text_result : nullptr;

    // The output files; in merge mode the current one is read first.
    COutputFileList files(engine.CfgToFile);

    // In merge mode, what the output file holds and, for a file detach, the given data, which
    // is read first.
    bool data_known = false;
    bool existing_output = false;
    CDataBlob existing_blob;
    if (merge && !attach && (flags & vdFile)) {
      const LONG n = vardec::InputToBytes(engine, destination, flags, true, false);
      if (n == kMsgFileOpenFailed || n == kMsgEmptyFile) {
        engine.FreeLastMessage();
        SetLastError(0);
      } else if (n != 0) {
        return n;
      } else {
        data_known = true;
      }
    }
    if (to_file) {
      if (LONG n = files.SetPaths(output_path)) return n;
    }
    if (merge && to_file) {
      if (LONG n = ReadExisting(engine, &files, &existing_blob, &existing_output)) return n;
      if (attach) data_known = existing_output;
    }

    // The input.
    std::unique_ptr<SignedMessage> input;
    if (LONG n = ReadSignedMessage({der, length}, &input)) return n;

    // Detach: the content taken out (a detached signature has none to take).
    Bytes content;
    if (!attach) {
      if (!input->HasContent()) return kMsgAsnDecodeFailed;
      content = input->Content();
      if (!data_known) {
        engine.FreeLastMessage();
        CDataBlob::Buffer copy = AllocateBytes(content.size());
        if (!copy) return kMsgOutOfMemory;
        std::copy(content.begin(), content.end(), copy.get());
        engine.lastMessage.reset(copy.release());
        engine.lastMessageLength = static_cast<DWORD>(content.size());
        if (flags & vdFile) {
          if (LONG n = vardec::SaveMessageOrUnpackBundle(
                  engine, std::u16string_view(destination, SysStringLen(destination)))) {
            return n;
          }
        }
      }
    }

    // Attach: the signatures must be over the data they are given, or the result verifies
    // against nothing.
    if (attach && !vardec::validation::SignersCover(
                      engine, *input, {engine.lastMessage.get(), engine.lastMessageLength})) {
      return kMsgDataMismatch;
    }

    // Merge mode: the data must agree with what is known, and the signers are joined.
    std::vector<std::vector<BYTE>> storage;
    storage.reserve(5);
    std::vector<TopLevelEdit> edits;
    std::unique_ptr<SignedMessage> existing;
    if (data_known || existing_output) {
      if (existing_output) {
        if (LONG n = ReadSignedMessage({existing_blob.data(), existing_blob.size()}, &existing)) {
          return n;
        }
      }
      if (data_known) {
        if (attach && !existing->HasContent()) return kMsgAsnDecodeFailed;
        const Bytes known = attach ? existing->Content() : content;
        if (!SameBytes(known, engine.lastMessage.get(), engine.lastMessageLength))
          return kMsgDataMismatch;
      }
      // A detached signature takes the signers of the same content only: the data taken out
      // must be what the existing file's signers signed, and what the input's signed too, or
      // the file would gain signers that verify against nothing.
      if (existing_output && !attach &&
          (!vardec::validation::SignersCover(engine, *existing, content) ||
           !vardec::validation::SignersCover(engine, *input, content))) {
        return kMsgDataMismatch;
      }
      if (existing_output) {
        const bool stamped = vardec::cms::HasArchiveTimeStamp(*existing);
        bool new_signers = false;
        if (LONG n = Merged(*input, *existing, stamped, &storage, &edits, &new_signers)) return n;
        if (!new_signers) return 0;  // every signature is there already: nothing to write
        // An archive time stamp covers the encapContentInfo too: detaching into an attached
        // message would change it.
        if (existing->HasContent() != attach && stamped) {
          return kMsgDataMismatch;
        }
      }
    }

    // The result: element 2 with or without the data (the existing file's as it is when it
    // has the same form: its content is the data), and the merged lists.
    const Bytes data(engine.lastMessage.get(), attach ? engine.lastMessageLength : 0);
    std::vector<BYTE> encapsulated;
    if (existing_output && existing->HasContent() == attach) {
      const Bytes theirs = ElementOf(*existing, TopLevel::kEncapContentInfo);
      encapsulated.assign(theirs.begin(), theirs.end());
    } else if (!EncapsulatedData(attach ? &data : nullptr, &encapsulated)) {
      return kMsgAsnEncodeFailed;
    }
    edits.push_back({TopLevel::kEncapContentInfo, encapsulated});
    std::vector<BYTE> result;
    if (!vardec::cms::EditTopLevel(*input, edits, &result)) return kMsgAsnEncodeFailed;

    // The result written out.
    return WriteResult(engine, result, to_file, &files, text_result);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
}

}  // namespace vardec::attach

namespace vardec {

LONG AttachDetachStep(CCryptoContext& engine, DecodeStep& step) {
  return vardec::attach::AttachDetachSignedData(engine, step.blob->data(), step.blob->size(),
                                                step.flags, step.destination, step.text_result);
}

namespace {
const Registration<DecodeHandler> kAttach(DecodeHandlers(), vdSignatureDataAttach,
                                          &AttachDetachStep);
const Registration<DecodeHandler> kDetach(DecodeHandlers(), vdSignatureDataDetach,
                                          &AttachDetachStep);
}  // namespace

}  // namespace vardec
