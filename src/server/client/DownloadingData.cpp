/*
 * Holds the running requests in three maps, two keyed by format plus code and one by code alone,
 * so that a caller can find a running job instead of starting another. Adding refuses a key that
 * is taken, lookups return null for an absent one, and removal ignores absent entries.
 */
#include "server/client/DownloadingData.h"

namespace arstage {

namespace {
template <class M, class V>
Status AddNew(M& map, const std::string& key, V value, const char* what) {
  // emplace does not overwrite: for a taken key it keeps the old entry and returns false in
  // second.
  if (!map.emplace(key, std::move(value)).second)
    return Error(Error::Kind::Internal, std::string(what) + ": the key " + key + " is already registered");
  return {};
}
}  // namespace

Status DownloadingData::AddLoad(const std::string& _format, const std::string& _code, RequestDataPtr _data) {
  return AddNew(m_LoadingList, Key(_format, _code), std::move(_data), "AddLoad");
}
Status DownloadingData::AddDownload(const std::string& _format, const std::string& _code, RequestDataPtr _data) {
  return AddNew(m_DownloadingList, Key(_format, _code), std::move(_data), "AddDownload");
}
Status DownloadingData::AddInteractive(const std::string& _code, RequestEventArgsPtr _events) {
  return AddNew(m_InteractiveList, _code, std::move(_events), "AddInteractive");
}

bool DownloadingData::IsLoading(const std::string& _format, const std::string& _code) const {
  return m_LoadingList.count(Key(_format, _code)) != 0;
}
bool DownloadingData::IsDownloading(const std::string& _format, const std::string& _code) const {
  return m_DownloadingList.count(Key(_format, _code)) != 0;
}
bool DownloadingData::IsInteractiveDownloading(const std::string& _code) const {
  return m_InteractiveList.count(_code) != 0;
}

RequestDataPtr DownloadingData::operator()(const std::string& _format, const std::string& _code) const {
  auto it = m_LoadingList.find(Key(_format, _code));
  return it == m_LoadingList.end() ? nullptr : it->second;
}
RequestEventArgsPtr DownloadingData::operator[](const std::string& _code) const {
  auto it = m_InteractiveList.find(_code);
  return it == m_InteractiveList.end() ? nullptr : it->second;
}

void DownloadingData::Remove(const std::string& _format, const std::string& _code) {
  const std::string key = Key(_format, _code);
  m_LoadingList.erase(key);
  m_DownloadingList.erase(key);
  m_InteractiveList.erase(_code);
}

void DownloadingData::Remove(const std::string& _format, const std::string& _code, const RequestDataPtr& _data) {
  const std::string key = Key(_format, _code);
  // Compares pointers, not contents. If request A has finished and B is already registered under
  // "contentA7", removing with A leaves B in place.
  if (auto it = m_LoadingList.find(key); it != m_LoadingList.end() && it->second == _data) m_LoadingList.erase(it);
  if (auto it = m_DownloadingList.find(key); it != m_DownloadingList.end() && it->second == _data)
    m_DownloadingList.erase(it);
  // Sequences hold no request data to compare, so this entry is dropped by code alone.
  m_InteractiveList.erase(_code);
}

// Ends only the sequence entry; the request entries of its files are left to Remove.
void DownloadingData::FinishedInteractiveLoading(const std::string& _code) { m_InteractiveList.erase(_code); }

}  // namespace arstage
