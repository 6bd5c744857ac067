// Images named by the script: colour names and the search over the image
// file kinds.
#include <string>

#include "common/text_utils.h"
#include "context.h"
#include "data/data.h"

namespace rovel {

KivSprite* load_image_by_name(EngineContext& ctx, const char* name, int width, int height, int priority,
                              bool info_only) {
  // A '#' name is a solid sprite of the given size, painted with the colour read from the hex
  // digits after the '#'. In info-only mode it is a bare record with no pixels and no file name.
  if (name[0] == '#') {
    const uint32_t colour = static_cast<uint32_t>(text_hex_value(name + 1, nullptr));
    if (info_only) return KivSpriteInfoCreate(nullptr, width, height, priority);
    KivSprite* sprite = KivSpriteCreate(ctx.host.render_list, width, height, priority);
    if (sprite) KivSpritePaint(sprite, nullptr, colour);
    return sprite;
  }
  // A ".mpg" becomes a movie sprite.
  static const char* const kExtensions[] = {".pgd", ".mpg", ".tga", ".bmp"};
  // Each extension is tried in the array's order and the first that loads wins, so a .pgd hides a
  // .mpg, .tga or .bmp of the same name. Only ".mpg" has 'm' as its second character, so it alone
  // takes the movie-sprite calls. Info-only records pass a size of 0 x 0.
  for (const char* extension : kExtensions) {
    const std::string path = std::string(name) + extension;
    const bool movie = extension[1] == 'm';
    KivSprite* sprite = info_only ? (movie ? KivMSpriteInfoCreate(path.c_str(), 0, 0, priority)
                                           : KivSpriteInfoCreate(path.c_str(), 0, 0, priority))
                        : movie   ? KivMSpriteLoad(ctx.host.render_list, path.c_str(), priority)
                                  : KivSpriteLoad(ctx.host.render_list, path.c_str(), priority);
    if (sprite) return sprite;
  }
  KivDebugPrintf(0, nullptr, "sprite load error [%s]", name);
  return nullptr;
}

}  // namespace rovel
