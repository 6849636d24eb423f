#include "platform/ui/font.h"

#include <QFontMetrics>
#include <QStringList>
#include <array>
#include <string_view>

#include "platform/ui/qt/qt_handles.h"

namespace veldrin_ui::detail {
namespace {

struct FaceMapping {
    std::wstring_view windowsFace;
    const char* families;  // comma separated, best first
};

// The shell dialog font is DejaVu Sans in its condensed width: with the plain width the letters are
// too wide for the dialog grid they set (several texts would not fit their rectangles), and the CJK
// font's Latin letters, though narrow enough, come with an empty "℃". Chinese texts fall back to the
// CJK sans font; Chinese faces go to it directly.
constexpr std::array<FaceMapping, 6> kFaces = {{
    {L"MS Shell Dlg", "DejaVu Sans Condensed,DejaVu Sans,sans-serif"},
    {L"MS Shell Dlg 2", "DejaVu Sans Condensed,DejaVu Sans,sans-serif"},
    {L"微软雅黑", "Microsoft YaHei,WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,sans-serif"},
    {L"Microsoft YaHei", "Microsoft YaHei,WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,sans-serif"},
    {L"宋体", "SimSun,WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif"},
    {L"黑体", "SimHei,WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif"},
}};

}  // namespace

QFont MapFont(const wchar_t* face, double points) {
    QFont font;
    const std::wstring_view name = face != nullptr ? face : L"";
    QStringList families;
    for (const FaceMapping& mapping : kFaces) {
        if (mapping.windowsFace == name) {
            families = QString::fromLatin1(mapping.families).split(QLatin1Char(','));
            break;
        }
    }
    if (families.isEmpty()) {
        families = {QString::fromStdWString(std::wstring(name)), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")};
    }
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont FontFromHandle(HFONT font) {
    return font != nullptr ? *reinterpret_cast<const QFont*>(font) : QFont();
}

BaseUnits DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{AverageCharWidth(width), metrics.ascent() + metrics.descent()};
}

}  // namespace veldrin_ui::detail

CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* /*pDC*/) {
    if (m_hObject != nullptr || nPointSize <= 0) {
        return FALSE;
    }
    auto* font = new QFont(veldrin_ui::detail::MapFont(lpszFaceName, nPointSize / 10.0));
    m_hObject = reinterpret_cast<HFONT>(font);
    // Qt scales a font in points to each screen itself.
    m_nPointSize = nPointSize;
    m_strFaceName = lpszFaceName != nullptr ? lpszFaceName : L"";
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    delete reinterpret_cast<QFont*>(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}
