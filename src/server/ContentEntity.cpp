/*
 * Answers lookups on the items and list images of one reply and lets one entity be laid over
 * another. The constructor takes over only the dates; the two maps are filled afterwards, through
 * the Add methods or by a subclass. The reading methods share those maps: two of them throw on an
 * unknown code, while the lookup by code and file id gives null.
 */
#include "server/ContentEntity.h"

namespace arstage {

ContentEntity::ContentEntity(const std::shared_ptr<JSONContent>& _jsonContent) {
  if (_jsonContent) {
    UpdateDate = _jsonContent->CmsLastUpdate;
    ServerDate = _jsonContent->ServerDatetime;
  }
}

const std::shared_ptr<MainInfoData>& ContentEntity::operator[](std::string_view _key) const {
  const auto* v = m_InfoDatas.Find(_key);
  if (!v) throw std::out_of_range("no item with code " + std::string(_key));
  return *v;
}

std::shared_ptr<ContentData> ContentEntity::operator()(std::string_view _key, int32_t _id) const {
  const auto* info = m_InfoDatas.Find(_key);
  // An entry can be filed with a null item through AddInfoData, so the item is tested as well as
  // the entry.
  if (!info || !*info || !(*info)->ContentData) return nullptr;
  for (const auto& content : *(*info)->ContentData) {
    // Entries without a file (null element, link content) cannot carry the id.
    if (content && content->Content && content->Content->Link && content->Content->Link->Id == _id) return content;
  }
  return nullptr;
}

const std::shared_ptr<FileLink>& ContentEntity::GetThumbnail(std::string_view _key) const {
  const auto* v = m_FileLinkDatas.Find(_key);
  if (!v) throw std::out_of_range("no list image for code " + std::string(_key));
  return *v;
}

size_t ContentEntity::Count(const std::function<bool(const std::shared_ptr<MainInfoData>&)>& _predicated) const {
  size_t n = 0;
  for (const auto& [code, info] : m_InfoDatas)
    if (_predicated(info)) ++n;
  return n;
}

std::vector<std::shared_ptr<MainInfoData>> ContentEntity::Values() const {
  std::vector<std::shared_ptr<MainInfoData>> out;
  out.reserve(m_InfoDatas.size());
  for (const auto& [code, info] : m_InfoDatas) out.push_back(info);
  return out;
}

void ContentEntity::AddInfoData(std::string _key, std::shared_ptr<MainInfoData> _value) {
  m_InfoDatas.InsertOrReplace(SharedText(std::move(_key)), std::move(_value));
}

void ContentEntity::AddFileLink(std::string _key, std::shared_ptr<FileLink> _value) {
  m_FileLinkDatas.InsertOrReplace(SharedText(std::move(_key)), std::move(_value));
}

void ContentEntity::Merge(const ContentEntity* _contentEntity) {
  // Merging an entity with itself would insert into the very maps the loops below walk.
  if (!_contentEntity || _contentEntity == this) return;
  Apply(_contentEntity);
  for (const auto& [code, info] : _contentEntity->m_InfoDatas) m_InfoDatas.InsertOrReplace(code, info);
  for (const auto& [code, link] : _contentEntity->m_FileLinkDatas) m_FileLinkDatas.InsertOrReplace(code, link);
  // The dates are taken over even when the other entity has none, so our own do not survive a
  // merge.
  UpdateDate = _contentEntity->UpdateDate;
  ServerDate = _contentEntity->ServerDate;
}

}  // namespace arstage
