/*
 * Builds the sample products as plain values and turns them, along with the shop's own texts, into
 * JSON documents. One builder per product fills a DemoProduct, sample_products puts them in order,
 * and catalog_json walks that list. Picture names come from two shared helpers, so a link in the
 * JSON and the key a picture is stored under stay the same string. The lookups at the end hand out
 * pointers into the caller's data; nothing is cached here.
 */
#include "catalog.hpp"

namespace orvel::demo {

namespace {

using nlohmann::json;

DemoProduct notes_app() {
    DemoProduct p;
    p.app = "inkpad";
    p.name = "墨笺笔记";
    p.tagline = "随手记下，处处可查";
    p.desc = "一款为长期积累设计的笔记应用：Markdown 书写、双向链接把零散的想法连成网，"
             "离线也能用，联网后在电脑和手机之间静默同步。";
    p.hue = 158;
    p.motif = 0;
    p.sections = {
        {"双向链接", "在任意笔记里输入 [[ 就能引用另一篇，反向链接自动出现在页脚，想法之间的关系一目了然。"},
        {"离线优先", "所有笔记先存在本机，断网照常编辑；恢复网络后只同步改动的部分，几秒内完成。"},
        {"全文搜索", "标题、正文、附件里的文字都能搜，支持拼音首字母，几千篇笔记也是即输即得。"},
    };
    // The team plan has neither price nor days; plan_json writes both as null, so a reader must
    // not expect numbers there.
    p.plans = {
        {"inkpad-month", "月度会员", 19.9, "pro", "按月订阅，可随时取消", 30, true},
        {"inkpad-year", "年度会员", 199, "pro", "折合每月约 ¥16.6，含全部高级功能", 365, true},
        {"inkpad-team", "团队版", std::nullopt, "team", "按人数报价，请先联系客服", std::nullopt, true},
    };
    return p;
}

DemoProduct backup_tool() {
    DemoProduct p;
    p.app = "safekeep";
    p.name = "稳存备份";
    p.tagline = "文件自动备份，误删也能找回";
    p.desc = "在后台按计划备份你选定的文件夹，只传输变化的部分；每个版本都有历史记录，"
             "误删、误改或中了勒索软件，都能一键回到之前的样子。";
    p.hue = 212;
    p.motif = 1;
    p.sections = {
        {"增量备份", "首次完整备份之后，只上传有变化的数据块，几十 GB 的文件夹也不占用带宽。"},
        {"端到端加密", "数据在本机加密后才离开电脑，密钥只有你自己知道，服务端看不到任何内容。"},
    };
    // With listed set to false, catalog_json leaves all three out and "plans" becomes an empty
    // array. They are reached through the plan ids in the tiers below, and find_plan still finds
    // them.
    p.plans = {
        {"safekeep-personal", "个人版", 99, "personal", "", 365, false},
        {"safekeep-pro", "专业版", 199, "pro", "", 365, false},
        {"safekeep-team", "团队版", 699, "team", "", 365, false},
    };
    // The last field must equal a plan id above; it is empty for the free tier, which has no plan.
    // The price here is display text, so a changed plan price has to be changed here too.
    p.tiers = {
        {"免费版", "¥0", "个人轻度使用", ""},
        {"个人版", "¥99/年", "1 台设备", "safekeep-personal"},
        {"专业版", "¥199/年", "最多 5 台设备", "safekeep-pro"},
        {"团队版", "¥699/年", "10 个席位", "safekeep-team"},
    };
    // Values are matched to tiers by position: "2 TB" is third, so it belongs to safekeep-pro.
    // Adding or moving a tier means editing every row.
    p.features = {
        {"增量备份", {"✓", "✓", "✓", "✓"}},
        {"云端空间", {"5 GB", "200 GB", "2 TB", "10 TB"}},
        {"版本历史", {"7 天", "30 天", "1 年", "不限"}},
        {"端到端加密", {"—", "✓", "✓", "✓"}},
        {"整机镜像", {"—", "—", "✓", "✓"}},
        {"管理后台", {"—", "—", "—", "✓"}},
        {"优先客服", {"—", "—", "✓", "✓"}},
    };
    return p;
}

DemoProduct screen_recorder() {
    DemoProduct p;
    p.app = "lumicap";
    p.picture_type = "jpg";  // as a web shop serves its photographs
    p.name = "光影录屏";
    p.tagline = "录屏、剪辑、分享，一步到位";
    p.desc = "高清录制整个屏幕、单个窗口或选定区域，同时收录系统声音和麦克风；"
             "录完直接裁剪、加字幕、导出 GIF，教程和演示几分钟就能做好。";
    p.hue = 338;
    p.motif = 2;
    p.sections = {
        {"4K 60 帧", "硬件编码，录制高帧率画面也几乎不占 CPU，游戏和动画演示同样流畅。"},
        {"一键剪辑", "在时间轴上拖动就能裁掉片头片尾，自动识别静音片段并提示删除。"},
        {"画中画摄像头", "把摄像头画面叠在屏幕一角，形状、大小、位置随时可调。"},
    };
    // Price and days are independent: lumicap-forever has a price but no days, since it is bought
    // once and does not run out.
    p.plans = {
        {"lumicap-month", "包月", 29, "pro", "适合临时项目", 30, true},
        {"lumicap-forever", "永久授权", 268, "pro", "一次购买，3.x 版本终身可用", std::nullopt, true},
        {"lumicap-edu", "教育优惠", 9.9, "edu", "需使用学校邮箱注册", 365, true},
    };
    return p;
}

DemoProduct focus_timer() {
    DemoProduct p;
    p.app = "flowtime";
    p.name = "心流时钟";
    p.tagline = "番茄钟 + 任务清单，专注每一段时间";
    p.desc = "把今天要做的事排进番茄时段，开始计时后自动屏蔽干扰通知；"
             "每周生成专注报告，看清时间都花在了哪里。";
    p.hue = 268;
    p.motif = 3;
    p.sections = {
        {"专注统计", "按项目、标签统计每天的专注时长，周报里的趋势图帮你找到最高效的时段。"},
        {"白噪音", "雨声、咖啡馆、篝火等十余种环境音，可以自由混合音量。"},
    };
    p.plans = {
        {"flowtime-year", "高级版（年付）", 48, "pro", "含云同步和专注报告", 365, true},
        {"flowtime-forever", "高级版（买断）", 128, "pro", "", std::nullopt, true},
    };
    return p;
}

DemoProduct translator() {
    DemoProduct p;
    p.app = "wordbridge";
    p.picture_type = "webp";
    p.name = "译桥";
    p.tagline = "划词即译，即将上线";
    p.desc = "选中任意文字即可看到译文，支持截图翻译和双语对照阅读。目前正在内测，暂未开放购买。";
    p.hue = 16;
    p.motif = 4;
    p.sections = {
        {"划词翻译", "在浏览器、PDF 阅读器或任何应用里选中文字，译文就出现在旁边的小窗里。"},
    };
    return p;
}

// The base must not end in a slash. An empty one gives a path from the server root, such as
// "/img/hero-inkpad.png".
std::string picture_ref(const std::string& base, const std::string& name) { return base + "/img/" + name; }

json plan_json(const DemoPlan& plan) {
    // Both branches are wrapped in json because the conditional operator needs one common type.
    // The keys are written even when the value is null.
    return {{"id", plan.id},
            {"name", plan.name},
            {"price", plan.price ? json(*plan.price) : json(nullptr)},
            {"tier", plan.tier},
            {"note", plan.note},
            {"days", plan.days ? json(*plan.days) : json(nullptr)}};
}

}  // namespace

// Order matters beyond display: catalog_json chooses absolute or relative picture links by
// position, so moving a product can change the form of its links.
std::vector<DemoProduct> sample_products() {
    return {notes_app(), backup_tool(), screen_recorder(), focus_timer(), translator()};
}

std::string hero_picture(const DemoProduct& product) { return "hero-" + product.app + "." + product.picture_type; }

// The index counts from zero but the name from one: index 0 of inkpad gives "inkpad-1.png".
std::string section_picture(const DemoProduct& product, std::size_t index) {
    return product.app + "-" + std::to_string(index + 1) + "." + product.picture_type;
}

json catalog_json(const std::vector<DemoProduct>& products, const std::string& absolute_base) {
    json list = json::array();
    for (std::size_t i = 0; i < products.size(); ++i) {
        const DemoProduct& p = products[i];
        // Odd positions get the absolute base: in the sample list these are 1 (safekeep) and 3
        // (flowtime).
        const std::string base = i % 2 == 1 ? absolute_base : std::string();
        json intro = json::array();
        for (std::size_t s = 0; s < p.sections.size(); ++s) {
            intro.push_back({{"image", picture_ref(base, section_picture(p, s))},
                             {"title", p.sections[s].title},
                             {"body", p.sections[s].body}});
        }
        // Started as an explicit array so that a product without listed plans yields [] and not
        // null, as happens for safekeep and wordbridge.
        json plans = json::array();
        for (const DemoPlan& plan : p.plans) {
            if (plan.listed) plans.push_back(plan_json(plan));
        }
        json product = {{"app", p.app},   {"name", p.name}, {"tagline", p.tagline},
                        {"desc", p.desc}, {"hero", picture_ref(base, hero_picture(p))},
                        {"intro", intro}, {"plans", plans}};
        // The "compare" key is absent, not empty, when there are no tiers; features alone would
        // not be written.
        if (!p.tiers.empty()) {
            json tiers = json::array();
            for (const DemoTier& t : p.tiers)
                tiers.push_back({{"name", t.name}, {"price", t.price}, {"note", t.note}, {"plan", t.plan}});
            json features = json::array();
            for (const DemoFeature& f : p.features) features.push_back({{"name", f.name}, {"values", f.values}});
            product["compare"] = {{"tiers", tiers}, {"features", features}};
        }
        list.push_back(std::move(product));
    }
    return list;
}

// Contacts are an array of label and value objects because a JSON object keyed by label would be
// sorted by key and lose this order.
json site_json() {
    return {{"brand", "Orvel 软件铺"},
            {"tagline", "好用的小工具，订阅或买断随你选"},
            {"intro", "这是本机演示服务里的示例商店：商品、价格和收款码都是虚构的，扫码不会产生任何扣款。"
                      "下单后点「我已支付」，运营方确认收款后订单即告完成。"},
            {"contacts", json::array({{{"label", "邮箱"}, {"value", "support@example.com"}},
                                      {{"label", "微信"}, {"value", "orvel-demo"}},
                                      {{"label", "QQ群"}, {"value", "12345678（演示）"}},
                                      {{"label", "网站"}, {"value", "https://www.example.com"}},
                                      {{"label", "工作时间"}, {"value", "工作日 10:00–19:00"}}})}};
}

// The pointer refers into the given vector and lasts only as long as that vector is alive and
// unchanged, so never pass a temporary. Unknown names give null; with duplicates the first wins.
const DemoProduct* find_product(const std::vector<DemoProduct>& products, const std::string& app) {
    for (const DemoProduct& p : products)
        if (p.app == app) return &p;
    return nullptr;
}

// Neither listed nor price is checked: inkpad-team is found although it has no price, so test
// price before using it. The pointer lives as long as the product's plans.
const DemoPlan* find_plan(const DemoProduct& product, const std::string& plan_id) {
    for (const DemoPlan& plan : product.plans)
        if (plan.id == plan_id) return &plan;
    return nullptr;
}

}  // namespace orvel::demo
