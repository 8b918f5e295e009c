// The pictures of the four navigation buttons: small arrows drawn as pixmaps.
#ifndef KDX_ADDRDEMO_NAV_PICTURES_H_
#define KDX_ADDRDEMO_NAV_PICTURES_H_

namespace addrdemo {

extern const char* const kFirstPicture[];
extern const char* const kPreviousPicture[];
extern const char* const kNextPicture[];
extern const char* const kLastPicture[];

}  // namespace addrdemo

#endif  // KDX_ADDRDEMO_NAV_PICTURES_H_
