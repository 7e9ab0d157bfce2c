#include "platform/windows/toast.h"

#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

#include <stdexcept>

#include "platform/windows/text.h"

namespace velt::host::windows_shell {

namespace {

// The WinRT interfaces used, from the Windows SDK's windows.ui.notifications.idl and
// windows.data.xml.dom.idl (mingw-w64 ships neither); methods in their vtable order.
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* xml_document, IInspectable** toast) = 0;
};
struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) = 0;
};
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id, IToastNotifier** notifier) = 0;
};

constexpr IID IID_IXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr IID IID_IXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr IID IID_IToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr IID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

struct WinRt {
  HRESULT(WINAPI* get_factory)(HSTRING, REFIID, void**) = nullptr;
  HRESULT(WINAPI* activate)(HSTRING, IInspectable**) = nullptr;
  HRESULT(WINAPI* create_string)(LPCWSTR, UINT32, HSTRING*) = nullptr;
  HRESULT(WINAPI* delete_string)(HSTRING) = nullptr;
};

const WinRt& winrt() {
  static const WinRt api = [] {
    WinRt a;
    HMODULE combase = LoadLibraryW(L"combase.dll");
    if (!combase) return a;
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(combase, name)); };
    a.get_factory = reinterpret_cast<decltype(a.get_factory)>(sym("RoGetActivationFactory"));
    a.activate = reinterpret_cast<decltype(a.activate)>(sym("RoActivateInstance"));
    a.create_string = reinterpret_cast<decltype(a.create_string)>(sym("WindowsCreateString"));
    a.delete_string = reinterpret_cast<decltype(a.delete_string)>(sym("WindowsDeleteString"));
    return a;
  }();
  return api;
}

class HString {
 public:
  explicit HString(std::wstring_view s) {
    if (FAILED(winrt().create_string(s.data(), static_cast<UINT32>(s.size()), &h_)))
      throw std::runtime_error("cannot create a system string");
  }
  ~HString() { winrt().delete_string(h_); }
  HSTRING get() const { return h_; }

 private:
  HSTRING h_ = nullptr;
};

template <typename T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string("cannot show the notification: ") + what);
}

void append_escaped(std::wstring& out, std::wstring_view text) {
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default:
        // XML 1.0 has no place for other control characters.
        if (c >= 0x20 || c == L'\t' || c == L'\n' || c == L'\r') out.push_back(c);
    }
  }
}

}  // namespace

std::wstring toast_xml(std::wstring_view title, std::wstring_view body) {
  std::wstring xml = L"<toast><visual><binding template=\"ToastGeneric\"><text>";
  append_escaped(xml, title);
  xml += L"</text><text>";
  append_escaped(xml, body);
  xml += L"</text></binding></visual></toast>";
  return xml;
}

void Toaster::show(const std::string& title, const std::string& body) const {
  const WinRt& api = winrt();
  if (!api.get_factory || !api.activate || !api.create_string || !api.delete_string)
    throw std::runtime_error("this system has no toast notifications");

  Ref<IInspectable> doc;
  check(api.activate(HString(L"Windows.Data.Xml.Dom.XmlDocument").get(), &doc.p), "no XML document");
  Ref<IXmlDocumentIO> io;
  check(doc.p->QueryInterface(IID_IXmlDocumentIO, io.out()), "no XML loader");
  check(io.p->LoadXml(HString(toast_xml(widen(title), widen(body))).get()), "bad toast content");
  Ref<IInspectable> xml;
  check(doc.p->QueryInterface(IID_IXmlDocument, xml.out()), "no XML document");

  Ref<IToastNotificationFactory> factory;
  check(api.get_factory(HString(L"Windows.UI.Notifications.ToastNotification").get(), IID_IToastNotificationFactory,
                        factory.out()),
        "no toast factory");
  Ref<IInspectable> toast;
  check(factory.p->CreateToastNotification(xml.p, &toast.p), "cannot create the toast");

  Ref<IToastNotificationManagerStatics> manager;
  check(api.get_factory(HString(L"Windows.UI.Notifications.ToastNotificationManager").get(),
                        IID_IToastNotificationManagerStatics, manager.out()),
        "no toast manager");
  Ref<IToastNotifier> notifier;
  check(manager.p->CreateToastNotifierWithId(HString(aumid_).get(), &notifier.p), "no notifier");
  check(notifier.p->Show(toast.p), "the system refused the toast");
}

}  // namespace velt::host::windows_shell
