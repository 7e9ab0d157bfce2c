// The part of the WebView2 COM interface the Windows host uses, declared from Microsoft's
// published WebView2 reference (WebView2.idl / WebView2.h of the WebView2 SDK), which is
// not available to this build. Only the interfaces and methods the host calls or
// implements are here. COM dispatches by vtable slot, so every interface lists its
// methods in the reference's order, up to the last one the host calls; parameter types of
// methods the host never calls are reduced to pointers of the same size. Each interface
// notes the slot of its first own method after IUnknown's three (QueryInterface, AddRef,
// Release), as checked against the reference.
#pragma once

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

namespace velt::host::wv2 {

// The event registration token of WinRT-style events.
struct EventToken {
  // An add_ method writes this 64-bit value through its pointer and the matching remove_ method
  // takes it back by value, so both its size and its layout are part of the binary interface. The
  // host must keep the token if it wants to unregister a handler later.
  __int64 value;
};

// The underlying type is fixed to int so that the argument has the size the runtime expects. The
// value zero puts no limit on the kind of request, so a filter made with it covers documents,
// scripts, images and fetches alike.
enum WebResourceContext : int {
  web_resource_context_all = 0,
};

// Programmatic focus simply gives the keyboard to the page. The runtime's other reasons are for
// tabbing into it forwards or backwards, which selects the first or last element instead.
enum MoveFocusReason : int {
  move_focus_programmatic = 0,
};

// The runtime writes this through get_PermissionKind and may report kinds beyond those named here.
// The fixed underlying type lets the variable hold such a number, so code that branches on the
// kind needs a default case.
enum PermissionKind : int {
  permission_unknown = 0,
  permission_microphone = 1,
  permission_camera = 2,
  permission_geolocation = 3,
  permission_notifications = 4,
};

// The default state leaves the decision to the runtime, which may ask the user. Allow and deny
// settle the request without a prompt.
enum PermissionState : int {
  permission_state_default = 0,
  permission_state_allow = 1,
  permission_state_deny = 2,
};

// Handlers take pointers to these interfaces, and the interfaces in turn take pointers to
// handlers. Declaring the names first breaks that cycle, since a pointer needs no complete type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;

// {aafcc94f-fa27-48fd-97df-830ef75aaec9}: made by the environment and handed back to the
// request's arguments; the host calls none of its own methods.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
inline constexpr IID IID_EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// The host implements this one and the runtime calls it, so QueryInterface in the implementation
// has to answer to the IID above as well as to IUnknown. The same holds for the other handler
// interfaces below.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The environment is only usable when the error code reports success. It is an in-parameter, so
  // by COM's rules an implementation that keeps it after returning must call AddRef on it first.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) = 0;  // 3
};

// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
inline constexpr IID IID_ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // The controller is borrowed for the length of the call, like the environment above. If the
  // handler takes no reference, nothing on the host's side keeps the new web view alive once
  // Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* controller) = 0;  // 3
};

// {b96d755e-0319-4e92-a296-23436f46a1fc}
struct ICoreWebView2Environment : IUnknown {
  // The returned HRESULT only says whether creation could start. The controller, or a later
  // failure, arrives through the handler, so a caller has to deal with errors in both places.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
  // All response headers travel in one newline-delimited string rather than as a list. The
  // response handed back carries a reference that the caller must release after passing it on.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}
struct ICoreWebView2Controller : IUnknown {
  // Slots are counted by position alone: this getter is 3, its setter 4, get_Bounds 5 and
  // put_Bounds 6. With eight-byte pointers, a call to put_Bounds therefore reads the table at byte
  // 48. Removing or reordering an unused line would make later calls land in the wrong method
  // without any compile error.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is passed by value and is relative to the parent window's client area. It must
  // stay a real RECT here, because the calling convention for a 16-byte structure differs from
  // that for a plain pointer or integer argument.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  // The host never registers for this event, so the handler type is reduced to a plain pointer.
  // The token keeps its real type, because the remove_ method takes it by value.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Nine methods of this interface come before this one, and with the three of IUnknown that gives
  // slot 12. The same sum checks the other numbered slots.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // This shuts the web view down at once, even while references to it remain, whereas releasing
  // the controller has that effect only when the last reference goes. Event handlers stop running
  // afterwards and most further calls fail, so it belongs at the end of teardown.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 24
  // The pointer written here comes with its own reference, which the caller must release. The
  // controller covers placement, focus and lifetime, while navigation, scripts and most events are
  // on the object returned here.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;  // 25
};

// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
struct ICoreWebView2Settings : IUnknown {
  // Each property takes two slots, the getter first, so the seven properties run from 3 to 16. The
  // unused getters have to stay, since without this one put_IsScriptEnabled would move from slot 4
  // to slot 3 and call the getter with a number as its pointer.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) = 0;
  // Web messages must be enabled for the page's posted messages to reach the handlers added with
  // add_WebMessageReceived. With this off, the script side of a bridge built on them gets no
  // answer.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) = 0;
  // This governs whether objects added through AddHostObjectToScript can be reached from the page.
  // It is independent of web messages, so one can be off while the other is on.
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) = 0;  // 16
};

// {5b495469-e119-438a-9b18-7604f25f2e49}
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // The runtime allocates the string and the caller owns it, so it has to be released with
  // CoTaskMemFree. The same rule applies to the other LPWSTR results that the host reads from the
  // runtime.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(void** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Setting TRUE stops the navigation. The arguments offer no way to postpone the answer, so it
  // has to be given before the handler's Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
};

// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
inline constexpr IID IID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // The same handler type serves main-frame and frame navigation, and the arguments declared above
  // do not tell which of the two is starting. A host that treats them differently has to register
  // separate handler objects.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// {34acb11c-fc37-4418-9132-f9c21d1eafb9}
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  // Here the setter comes before the getter, the reverse of the settings interface: put_NewWindow
  // is slot 4 and get_NewWindow slot 5. The order follows the binary layout and must not be tidied
  // up.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
  // Unless this is set to TRUE, or another web view is supplied through put_NewWindow, the runtime
  // opens a popup window of its own. A host that sends the address elsewhere must therefore also
  // mark the request handled.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // This separates a window opened by a user's action, such as a click on a link, from one that a
  // script asked for by itself.
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;  // 8
};

// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}
inline constexpr IID IID_NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// {97055cd4-512c-4264-8b5f-e3f446cea6a5}
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  // The method name, such as GET, is a separately allocated string from the URI, so each needs its
  // own CoTaskMemFree, also on early returns.
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
};

// {453e667f-12c7-49d4-be6d-ddbe7956f57a}
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // The request object comes with a reference that the caller releases. It is the way to the URI
  // and method, as the event arguments carry neither directly.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // A response made by the environment is attached here. If none is set, the runtime carries on
  // with the request as if there were no handler, so a refusal has to be an explicit error
  // response, not just an early return.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

// {ab00b74c-15f1-4646-80e8-e76341d25d71}
inline constexpr IID IID_WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// {0f99a40c-e962-4207-9e92-e3d542eff849}
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // This is the URI of the document that posted the message, as the runtime knows it and not as
  // the message claims. A check on the sender's origin has to use this value.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // This succeeds only if the page posted a string and returns an error for any other value, such
  // as an object. The JSON getter above accepts both, but gives a string back with its quotes and
  // escapes.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
inline constexpr IID IID_WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// {973ae2ef-ff18-4894-8fb2-3c758f046810}
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
  // The state starts as default, so a handler that returns without calling this leaves the choice
  // to the runtime. Refusing a permission needs an explicit deny.
  virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;  // 7
};

// {15e1c6a3-c72a-4df3-91d7-d097fbec6bfd}
inline constexpr IID IID_PermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}
inline constexpr IID IID_AddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the registered script and is what RemoveScriptToExecuteOnDocumentCreated expects.
  // Registration is asynchronous, so a page navigated to before this call may load without the
  // script.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// {76eceacb-0462-4d94-ac83-423a6793775e}
struct ICoreWebView2 : IUnknown {
  // The settings object is returned with a reference for the caller to release. Changes made
  // through it act on this web view, so nothing has to be written back.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // The call returns before the page has loaded. It also raises the navigation-starting event, so
  // the host's own start address has to pass the same check as addresses reached from the page.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventToken* token) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void* handler, EventToken* token) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
  // Frames navigate through the same starting event; iframes of other origins are
  // refused there too.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                EventToken* token) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                            EventToken* token) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
  // The script runs in each new document, including those in frames, after the global object
  // exists and before the page's own scripts. That makes it the place to define objects the page
  // expects from its first line. It affects later documents only, not the one already loaded.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, void* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream, void* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must be valid JSON, since the page receives the parsed value as the event's data and
  // not the text. A plain string therefore has to be quoted and escaped before it is passed here.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventToken* token) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params, void* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event, void** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // This event covers window.open and links that target a new window. Such links do not go through
  // the navigation-starting event of this web view, so a policy on addresses has to be applied
  // here too.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventToken* token) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // A handler added here stays silent until a filter has been added as well. Both calls are
  // needed, and both should come before the first navigation so that the first document is also
  // covered.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventToken* token) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
  // The URI is a pattern in which an asterisk matches any run of characters, and a request has to
  // match both the pattern and the context to raise the event.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;  // 57
};

// Environment options, implemented by the host: the runtime asks for them by these IIDs.
// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}
inline constexpr IID IID_EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Here the roles are reversed: the runtime calls the getter and frees the result. An
  // implementation must return a fresh copy made with CoTaskMemAlloc, never a pointer into its own
  // storage.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;  // 10
};

// {d60ac92c-37a6-4b26-a39e-95cfe59047bb}
inline constexpr IID IID_CustomSchemeRegistration = {
    0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  // The name has no setter in this interface, so the implementing object has to know its scheme
  // from the start. The returned string is again a CoTaskMemAlloc copy.
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) = 0;  // 3
  // A scheme treated as secure counts as a secure context, as https does. Web features limited to
  // such contexts are otherwise missing from its pages.
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) = 0;
  // The implementation allocates the array and each string in it with CoTaskMemAlloc, because the
  // caller frees them one by one. The count and the array have to agree, including when there are
  // no origins.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) = 0;  // 9
};

// {ac52d13f-0d38-475a-9dca-876580d6793e}; derives from IUnknown directly, not from the
// earlier options interfaces.
inline constexpr IID IID_EnvironmentOptions4 = {
    0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
// An object that implements this next to the basic options has two separate vtables. Its
// QueryInterface must cast to the interface asked for, because returning the same address for both
// IIDs would send calls to the wrong table.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  // The three levels are the caller's variable, an array allocated with CoTaskMemAlloc and the
  // registrations in it. Each element needs its own AddRef, since the caller releases them and
  // then frees the array.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;  // 4
};

// The runtime's own entry point, exported by EmbeddedBrowserWebView.dll: what the SDK's
// WebView2Loader calls once it has found the runtime. The first argument asks to check for
// an already running browser process of another version (the loader passes true), the
// second names the kind of runtime (0: installed), then the user data folder, the options
// and the completion handler.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace velt::host::wv2
