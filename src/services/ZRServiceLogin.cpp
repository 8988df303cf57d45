/*
 * Passes the VK sign-in to the shared client, moving both callbacks along with it.
 */
#include "ZRServiceLogin.h"

#include "KQVKLogin.h"

void vkLoginInViewController(ZRService &, ViewController *viewController, ZRService::VKSuccess success,
                             ZRService::VKFailure failure)
{
    loginInViewController(KQVK::sharedVK(), viewController, std::move(success), std::move(failure));
}
