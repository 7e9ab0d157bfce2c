#include "platform/windows/web_view.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <vector>

#include "assets/content_policy.h"
#include "platform/windows/text.h"
#include "platform/windows/web_request.h"
#include "platform/windows/webview2.h"

namespace velt::host::windows_shell {

using namespace wv2;

namespace {

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The host's own COM objects: one interface, reference counted, deleted with the last
// reference.
template <typename I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == iid_) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  IID iid_;
  std::atomic<ULONG> refs_{1};
};

// A callback interface implemented by a function.
template <typename I, typename... Args>
class Callback final : public ComObject<I> {
 public:
  Callback(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<I>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

LPWSTR co_string(std::wstring_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (p) {
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = L'\0';
  }
  return p;
}

// The scheme registration: velt://localhost/ is a secure origin with an authority part,
// whose requests the host answers itself.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration() : ComObject(IID_CustomSchemeRegistration) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(app_scheme);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    (*origins)[0] = co_string(app_origin);
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

// The environment options: the runtime's defaults, plus the custom scheme.
class Options final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  Options() : scheme_(new SchemeRegistration) {}
  ~Options() { scheme_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_EnvironmentOptions) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (riid == IID_EnvironmentOptions4) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return empty(v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return empty(v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    // The first runtime with custom scheme registrations.
    *v = co_string(L"101.0.1210.39");
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    if (!*registrations) return E_OUTOFMEMORY;
    scheme_->AddRef();
    (*registrations)[0] = scheme_;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  static HRESULT empty(LPWSTR* v) {
    *v = co_string(L"");
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  SchemeRegistration* scheme_;
  std::atomic<ULONG> refs_{1};
};

std::wstring take(LPWSTR s) {
  std::wstring out = s ? s : L"";
  CoTaskMemFree(s);
  return out;
}

void open_in_browser(const std::wstring& uri) {
  ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

struct WebView::State {
  HWND parent = nullptr;
  PageConfig page;
  std::wstring start_uri;
  Notify notify;
  Fatal fatal;
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;
  bool closed = false;

  void fail(const char* step, HRESULT hr) {
    if (closed) return;
    char text[96];
    std::snprintf(text, sizeof(text), "the web view did not start (%s, error 0x%08lx)", step,
                  static_cast<unsigned long>(hr));
    if (fatal) fatal(text);
  }

  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || !request) return S_OK;
    LPWSTR raw = nullptr;
    request->get_Uri(&raw);
    request->Release();
    const std::wstring uri = take(raw);
    const auto path = app_request_path(uri);
    const AssetResponse r = answer_request(
        page.assets, path ? std::optional<std::string_view>(*path) : std::nullopt, page.content_policy);
    IStream* stream = SHCreateMemStream(r.body.data(), static_cast<UINT>(r.body.size()));
    ICoreWebView2WebResourceResponse* response = nullptr;
    const HRESULT hr = environment->CreateWebResourceResponse(stream, r.status, reason_phrase(r.status).data(),
                                                              response_headers(r).c_str(), &response);
    if (stream) stream->Release();
    if (SUCCEEDED(hr) && response) {
      args->put_Response(response);
      response->Release();
    }
    return S_OK;
  }

  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::wstring uri = take(raw);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    const Navigation n = navigation_for(uri, user != FALSE);
    if (n == Navigation::allow) return S_OK;
    args->put_Cancel(TRUE);
    if (n == Navigation::open_in_browser) open_in_browser(uri);
    return S_OK;
  }

  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // No second window, ever: a link meant for one goes to the browser.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::wstring uri = take(raw);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    if (navigation_for(uri, user != FALSE) == Navigation::open_in_browser) open_in_browser(uri);
    return S_OK;
  }

  HRESULT on_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_source = nullptr;
    args->get_Source(&raw_source);
    if (!app_request_path(take(raw_source))) return S_OK;  // only the app's own page may call
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;
    const std::wstring text = take(raw);
    std::string message;
    try {
      message = narrow(text);
    } catch (const std::exception&) {
      return S_OK;
    }
    if (const auto call = parse_bridge_call(message))
      sender->PostWebMessageAsJson(widen(answer_bridge_call(*call, notify)).c_str());
    return S_OK;
  }

  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    // Notifications go through veltHost; the web platform's own stay refused so nothing
    // bypasses the host. Other permissions get the runtime's own prompt.
    PermissionKind kind = permission_unknown;
    if (SUCCEEDED(args->get_PermissionKind(&kind)) && kind == permission_notifications)
      args->put_State(permission_state_deny);
    return S_OK;
  }

  HRESULT on_controller(std::shared_ptr<State> self, HRESULT error, ICoreWebView2Controller* c) {
    if (closed) return S_OK;
    if (FAILED(error) || !c) {
      fail("controller", FAILED(error) ? error : E_FAIL);
      return S_OK;
    }
    controller = c;
    controller->AddRef();
    HRESULT hr = controller->get_CoreWebView2(&view);
    if (FAILED(hr) || !view) {
      fail("view", FAILED(hr) ? hr : E_FAIL);
      return S_OK;
    }
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view->get_Settings(&settings)) && settings) {
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings->Release();
    }
    view->AddScriptToExecuteOnDocumentCreated(bridge_script().c_str(), nullptr);

    EventToken token{};
    auto* req = new Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>(
        IID_WebResourceRequestedEventHandler,
        [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { return self->on_request(a); });
    view->add_WebResourceRequested(req, &token);
    req->Release();
    view->AddWebResourceRequestedFilter((std::wstring(app_origin_prefix) + L"*").c_str(), web_resource_context_all);

    auto* nav = new Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>(
        IID_NavigationStartingEventHandler,
        [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) { return self->on_navigation(a); });
    view->add_NavigationStarting(nav, &token);
    view->add_FrameNavigationStarting(nav, &token);
    nav->Release();

    auto* win = new Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2NewWindowRequestedEventArgs*>(
        IID_NewWindowRequestedEventHandler,
        [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return self->on_new_window(a); });
    view->add_NewWindowRequested(win, &token);
    win->Release();

    auto* msg = new Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
        IID_WebMessageReceivedEventHandler,
        [self](ICoreWebView2* s, ICoreWebView2WebMessageReceivedEventArgs* a) { return self->on_message(s, a); });
    view->add_WebMessageReceived(msg, &token);
    msg->Release();

    auto* perm = new Callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2PermissionRequestedEventArgs*>(
        IID_PermissionRequestedEventHandler,
        [self](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a) { return self->on_permission(a); });
    view->add_PermissionRequested(perm, &token);
    perm->Release();

    RECT client{};
    GetClientRect(parent, &client);
    controller->put_Bounds(client);
    controller->put_IsVisible(TRUE);
    hr = view->Navigate(start_uri.c_str());
    if (FAILED(hr)) fail("navigate", hr);
    return S_OK;
  }

  HRESULT on_environment(std::shared_ptr<State> self, HRESULT error, ICoreWebView2Environment* env) {
    if (closed) return S_OK;
    if (FAILED(error) || !env) {
      fail("environment", FAILED(error) ? error : E_FAIL);
      return S_OK;
    }
    environment = env;
    environment->AddRef();
    auto* done = new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
        IID_ControllerCompletedHandler,
        [self](HRESULT e, ICoreWebView2Controller* c) { return self->on_controller(self, e, c); });
    const HRESULT hr = environment->CreateCoreWebView2Controller(parent, done);
    done->Release();
    if (FAILED(hr)) fail("controller", hr);
    return S_OK;
  }
};

WebView::WebView(HWND parent, const RuntimeClient& runtime, const std::wstring& user_data_folder, PageConfig page,
                 std::wstring start_uri, Notify notify, Fatal fatal)
    : state_(std::make_shared<State>()) {
  state_->parent = parent;
  state_->page = std::move(page);
  state_->start_uri = std::move(start_uri);
  state_->notify = std::move(notify);
  state_->fatal = std::move(fatal);
  auto self = state_;
  auto* done = new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>(
      IID_EnvironmentCompletedHandler,
      [self](HRESULT e, ICoreWebView2Environment* env) { return self->on_environment(self, e, env); });
  auto* options = new Options;
  try {
    create_environment(runtime, user_data_folder, static_cast<ICoreWebView2EnvironmentOptions*>(options), done);
  } catch (...) {
    options->Release();
    done->Release();
    throw;
  }
  options->Release();
  done->Release();
}

WebView::~WebView() {
  state_->closed = true;
  if (state_->controller) state_->controller->Close();
  release(state_->view);
  release(state_->controller);
  release(state_->environment);
}

void WebView::resize(const RECT& client) {
  if (state_->controller) state_->controller->put_Bounds(client);
}

void WebView::focus() {
  if (state_->controller) state_->controller->MoveFocus(move_focus_programmatic);
}

}  // namespace velt::host::windows_shell
