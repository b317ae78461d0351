#pragma once
// Platform services the system calls through interfaces. Each has a default here that
// needs nothing from the machine (in-memory, recording); real backends live in
// src/platform and are installed by the app (or by a test that wants the real one).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/Event.h"

namespace arstage {

class IPreferenceStore {
 public:
  virtual ~IPreferenceStore() = default;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual int GetInt(const std::string& key, int defaultValue) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
  virtual bool HasKey(const std::string& key) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual void DeleteAll() = 0;
  virtual void Save() = 0;
};

class MemoryPreferenceStore : public IPreferenceStore {
 public:
  void SetInt(const std::string& key, int value) override;
  int GetInt(const std::string& key, int defaultValue) override;
  void SetString(const std::string& key, const std::string& value) override;
  std::string GetString(const std::string& key, const std::string& defaultValue) override;
  bool HasKey(const std::string& key) override;
  void DeleteKey(const std::string& key) override;
  void DeleteAll() override;
  void Save() override {}

 protected:
  struct Value {
    bool isInt = false;
    int i = 0;
    std::string s;
  };
  std::map<std::string, Value> values_;
};

class ILocalization {
 public:
  virtual ~ILocalization() = default;
  // The translation, or nullopt when the term is missing.
  virtual std::optional<std::string> Translate(const std::string& term) = 0;
  virtual std::vector<std::string> GetTermsList(const std::string& category) = 0;
  virtual std::string CurrentLanguage() = 0;
  virtual std::string CurrentLanguageCode() = 0;
  virtual bool SetCurrentLanguage(const std::string& language) = 0;
  virtual std::vector<std::string> GetAllLanguages() = 0;
  // The translation in a given language (each language names itself in its own table);
  // nullopt when the term or the language is missing.
  virtual std::optional<std::string> TranslateIn(const std::string& term, const std::string& language) {
    return language == CurrentLanguage() ? Translate(term) : std::nullopt;
  }
  // Raised after the current language changed.
  Event<>& OnLocalizeEvent() { return onLocalize_; }

 private:
  Event<> onLocalize_;
};

// A table in memory: what tests fill by hand and what the file-backed tables extend.
class MemoryLocalization : public ILocalization {
 public:
  void AddLanguage(const std::string& name, const std::string& code);
  void SetTerm(const std::string& language, const std::string& term, const std::string& text);
  std::optional<std::string> Translate(const std::string& term) override;
  std::vector<std::string> GetTermsList(const std::string& category) override;
  std::string CurrentLanguage() override { return current_; }
  std::string CurrentLanguageCode() override;
  bool SetCurrentLanguage(const std::string& language) override;
  std::vector<std::string> GetAllLanguages() override;
  std::optional<std::string> TranslateIn(const std::string& term, const std::string& language) override;

 private:
  struct Lang {
    std::string name, code;
    std::vector<std::pair<std::string, std::string>> terms;  // table order
  };
  std::vector<Lang> langs_;
  std::string current_;
  Lang* Find(const std::string& name);
};

// The app's own native alert dialog. The desktop backend records the dialog; a test or a
// scripted session answers it with the caption of the pressed button.
class INativeDialog {
 public:
  virtual ~INativeDialog() = default;
  virtual void Show(const std::string& title, const std::string& message, const std::string& neutral,
                    const std::string& positive, const std::string& negative) = 0;
};

struct NativeDialogRecord {
  std::string title, message, neutral, positive, negative;
};

class RecordingNativeDialog : public INativeDialog {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& neutral,
            const std::string& positive, const std::string& negative) override;
  std::vector<NativeDialogRecord> shown;
  bool open = false;
  // Sends the caption to the object named "NativePopup", as the native side does.
  bool Answer(const std::string& caption);
  std::function<void(const std::string&)> deliver;  // set by the engine side of the bridge
};

// Opening an address in the system browser.
class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  virtual void Open(const std::string& url) = 0;
};

class RecordingUrlOpener : public IUrlOpener {
 public:
  void Open(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

enum class Permission { Camera, Microphone, ExternalStorageWrite, ExternalStorageRead, Notifications, Gallery };
std::string PermissionName(Permission p);  // the platform's name, e.g. "WRITE_EXTERNAL_STORAGE"

enum class PermissionAnswer { Granted, Denied, DeniedForever };

class IPermissionService {
 public:
  virtual ~IPermissionService() = default;
  virtual bool HasPermission(Permission p) = 0;
  // Asks the user; the answer arrives on the main thread (possibly in a later frame).
  virtual void Request(Permission p, std::function<void(PermissionAnswer)> answered) = 0;
  virtual void OpenAppSettings() = 0;
};

// Answers as told: what tests and scripted sessions use, and the desktop default
// (a desktop grants everything).
class ControllablePermissions : public IPermissionService {
 public:
  bool HasPermission(Permission p) override;
  void Request(Permission p, std::function<void(PermissionAnswer)> answered) override;
  void OpenAppSettings() override { ++settingsOpened; }
  std::map<Permission, bool> granted;              // absent: granted
  std::map<Permission, PermissionAnswer> answers;  // absent: Granted
  std::vector<Permission> requested;
  int settingsOpened = 0;
};

// 0 none, 1 mobile data, 2 LAN.
class INetworkReachability {
 public:
  virtual ~INetworkReachability() = default;
  virtual int Reachability() = 0;
};

class ControllableReachability : public INetworkReachability {
 public:
  int Reachability() override { return value; }
  int value = 2;
};

struct AppFacts {
  std::string version = "1.2.0";
  bool isDebugBuild = true;
  bool isEditor = false;
  std::string deviceUniqueIdentifier = "desktop-0000";
  std::string systemLanguage = "English";
  std::string platform = "android";
  std::map<std::string, std::string> textResources;  // name -> text ("commit")
  int screenWidth = 1080, screenHeight = 1920;
  float safeX = 0, safeY = 0, safeW = 0, safeH = 0;  // empty: the whole screen
};

class Services {
 public:
  Services();
  std::shared_ptr<IPreferenceStore> prefs;
  std::shared_ptr<ILocalization> localization;
  std::shared_ptr<INativeDialog> nativeDialog;
  std::shared_ptr<IUrlOpener> urlOpener;
  std::shared_ptr<IPermissionService> permissions;
  std::shared_ptr<INetworkReachability> reachability;
  AppFacts app;
  // Further services, one per interface type: Set<IPushClient>(client), Get<IPushClient>().
  // The type is the key, so a lookup can only give back what was stored under it.
  template <typename T, typename U>
  void Set(std::shared_ptr<U> service) {
    static_assert(std::is_class_v<T>, "a service is keyed by its interface type");
    static_assert(std::is_convertible_v<U*, T*>, "the service does not implement this interface");
    if (!service) {
      slots_.erase(std::type_index(typeid(T)));
      return;
    }
    auto slot = std::make_shared<Slot<T>>();
    slot->service = std::move(service);
    slots_[std::type_index(typeid(T))] = std::move(slot);
  }
  template <typename T>
  std::shared_ptr<T> Get() const {
    static_assert(std::is_class_v<T>, "a service is keyed by its interface type");
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : static_cast<const Slot<T>&>(*it->second).service;
  }
  template <typename T>
  void Reset() {
    slots_.erase(std::type_index(typeid(T)));
  }

 private:
  struct SlotBase {
    virtual ~SlotBase() = default;
  };
  template <typename T>
  struct Slot : SlotBase {
    std::shared_ptr<T> service;
  };
  std::map<std::type_index, std::shared_ptr<SlotBase>> slots_;
};

}  // namespace arstage
