/*
 * Looks up an item of the stored marker list by its code and copies one of its file links, the
 * list image or the first content, into plain texts and numbers. An unknown code or an absent link
 * leaves the link fields at their defaults.
 */
#include "ClientFixture.h"
#include "server/ContentEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"

namespace arstage::test {

FileLinkText StoredFileLink(const std::string& itemCode, const std::string& which) {
  FileLinkText out;
  auto list = Request::StoredList(MarkerType::MARKER);
  if (!list || !list->ContainsKey(itemCode)) return out;
  auto item = (*list)[itemCode];
  std::shared_ptr<FileLink> link;
  if (which == "thumbnail") {
    link = item->Thumbnail;
    out.name = itemCode;
  } else if (item->ContentData && !item->ContentData->empty()) {
    link = item->ContentData->front()->Content;
    out.name = item->ContentData->front()->ContentCode.value_or("");
  }
  // The name may already be set here, so an item without a link still returns it.
  if (!link || !link->Link) return out;
  out.ext = link->Extension.value_or("");
  out.type = link->Link->Type.value_or("");
  out.format = link->Link->Format.value_or("");
  out.checksum = link->Checksum.value_or("");
  out.id = link->Link->Id;
  out.size = link->FileBytes;
  return out;
}

}  // namespace arstage::test
