#pragma once

#include "KQVK.h"

#include <memory>

class CWebViewController;
class ViewController;

// The VK client's sign-in on VK's own page (implicit-grant OAuth in a web view): the half of KQVK
// that needs widgets and the web engine, so it lives in the GUI library.

// Success comes at once when already signed in, otherwise after the page has been dismissed.
void loginInViewController(KQVK &vk, ViewController *viewController, KQVK::Success success, KQVK::Failure failure);

// The page the client keeps for every sign-in; none before the first.
std::shared_ptr<CWebViewController> webViewController(const KQVK &vk);
