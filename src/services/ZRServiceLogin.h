#pragma once

#include "ZRService.h"

class ViewController;

// The facade's VK sign-in: it shows the sign-in page, so it lives in the GUI library.
void vkLoginInViewController(ZRService &service, ViewController *viewController, ZRService::VKSuccess success,
                             ZRService::VKFailure failure);
