// The facade's VK sign-in. It reaches the sign-in page, so it is built with the GUI layers only.
#include "ZRService.h"

#include "KQVK.h"

void ZRService::vkLoginInViewController(ViewController *viewController, VKSuccess success, VKFailure failure)
{
    KQVK::sharedVK().loginInViewController(viewController, std::move(success), std::move(failure));
}
