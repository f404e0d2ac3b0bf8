/*
 * Checks the CLD2-based language detector on its own and through TranslateOptions::source_for,
 * which turns a detection into a two-letter source code. The everyday samples must be found with
 * high confidence and mapped, and recognised languages outside the map must come out as "en". Text
 * without letters gets no answer, and ill-formed UTF-8 still gets one. A detector built with an
 * unreadable dictionary path shows CLD2's bare answer, so comparing it with default_detector()
 * shows where the dictionaries change or confirm that answer. The last test reuses the close cases
 * to compare many threads sharing one detector.
 */
#include "core/mt/cld2_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/mt/options.h"

namespace velloran_core::mt {
namespace {

// Pairs a sentence with two expected answers: the detector's three-letter code and source_for's
// two-letter code, for example "nob" and "no" for Norwegian Bokmål.
struct Sample {
  const char* language;  // ISO 639-3
  const char* code;      // what source_for answers
  const char* text;
};

// One everyday sentence in each language that the source detection maps.
// (Thai separates phrases, not words, by blanks: the sentence has three runs
// so that it passes the short-text gate.)
const Sample kSamples[] = {
    {"eng", "en",
     "The weather was pleasant this morning, so we decided to walk to the old market and buy fresh "
     "bread."},
    {"rus", "ru",
     "Сегодня утром погода была хорошей, поэтому мы решили пойти пешком на старый рынок и купить "
     "свежий хлеб."},
    {"cmn", "zh", "今天早上天气很好，所以我们决定步行去老市场买新鲜的面包和水果。"},
    {"spa", "es",
     "Esta mañana hacía buen tiempo, así que decidimos caminar hasta el viejo mercado y comprar "
     "pan fresco."},
    {"por", "pt",
     "Esta manhã o tempo estava agradável, por isso decidimos caminhar até o mercado antigo e "
     "comprar pão fresco."},
    {"ita", "it",
     "Stamattina il tempo era bello, così abbiamo deciso di andare a piedi al vecchio mercato e "
     "comprare pane fresco."},
    {"ben", "bn",
     "আজ সকালে আবহাওয়া খুব ভালো ছিল, তাই আমরা হেঁটে পুরনো বাজারে গিয়ে তাজা রুটি কেনার সিদ্ধান্ত নিলাম।"},
    {"fra", "fr",
     "Ce matin, il faisait beau, alors nous avons décidé de marcher jusqu'au vieux marché pour "
     "acheter du pain frais."},
    {"deu", "de",
     "Heute Morgen war das Wetter schön, deshalb haben wir beschlossen, zum alten Markt zu laufen "
     "und frisches Brot zu kaufen."},
    {"ukr", "uk",
     "Сьогодні вранці була гарна погода, тому ми вирішили піти пішки на старий ринок і купити "
     "свіжий хліб."},
    {"ara", "ar",
     "كان الطقس جميلا هذا الصباح، لذلك قررنا أن نمشي إلى السوق القديم ونشتري خبزا طازجا."},
    {"hin", "hi",
     "आज सुबह मौसम बहुत अच्छा था, इसलिए हमने पुराने बाज़ार तक पैदल जाकर ताज़ी रोटी खरीदने का फ़ैसला किया।"},
    {"jpn", "ja",
     "今朝は天気がよかったので、私たちは古い市場まで歩いて行って、新しいパンを買うことにしました"
     "。"},
    {"heb", "he", "הבוקר מזג האוויר היה נעים, ולכן החלטנו ללכת ברגל לשוק הישן ולקנות לחם טרי."},
    {"pol", "pl",
     "Dziś rano pogoda była piękna, więc postanowiliśmy pójść pieszo na stary targ i kupić świeży "
     "chleb."},
    {"kor", "ko",
     "오늘 아침 날씨가 좋아서 우리는 오래된 시장까지 걸어가서 신선한 빵을 사기로 했습니다."},
    {"nob", "no",
     "I morges var været fint, så vi bestemte oss for å gå til det gamle torget og kjøpe ferskt "
     "brød. Vi hadde ikke noe hjemme, og butikken ved siden av oss var stengt."},
    {"dan", "da",
     "I morges var vejret dejligt, så vi besluttede at gå ned til det gamle marked og købe frisk "
     "brød. Vi havde ikke noget derhjemme, og butikken ved siden af var lukket."},
    {"swe", "sv",
     "I morse var vädret fint, så vi bestämde oss för att gå till den gamla marknaden och köpa "
     "färskt bröd."},
    {"fin", "fi",
     "Tänä aamuna sää oli kaunis, joten päätimme kävellä vanhalle torille ja ostaa tuoretta "
     "leipää."},
    {"tur", "tr",
     "Bu sabah hava çok güzeldi, bu yüzden eski pazara yürüyerek gidip taze ekmek almaya karar "
     "verdik."},
    {"nld", "nl",
     "Vanochtend was het mooi weer, dus besloten we naar de oude markt te lopen en vers brood te "
     "kopen."},
    {"hun", "hu",
     "Ma reggel szép idő volt, ezért úgy döntöttünk, hogy gyalog megyünk el a régi piacra, és "
     "friss kenyeret veszünk."},
    {"ces", "cs",
     "Dnes ráno bylo krásné počasí, a tak jsme se rozhodli dojít pěšky na starý trh a koupit "
     "čerstvý chléb."},
    {"ell", "el",
     "Σήμερα το πρωί ο καιρός ήταν ωραίος, γι' αυτό αποφασίσαμε να περπατήσουμε μέχρι την παλιά "
     "αγορά και να αγοράσουμε φρέσκο ψωμί."},
    {"bul", "bg",
     "Тази сутрин времето беше хубаво, затова решихме да отидем пеша до стария пазар и да купим "
     "пресен хляб."},
    {"mar", "mr",
     "आज सकाळी हवामान खूप छान होते, म्हणून आम्ही जुन्या बाजारात चालत जाऊन ताजी भाकरी विकत घेण्याचे ठरवले."},
    {"kan", "kn",
     "ಇಂದು ಬೆಳಿಗ್ಗೆ ಹವಾಮಾನ ತುಂಬಾ ಚೆನ್ನಾಗಿತ್ತು, ಆದ್ದರಿಂದ ನಾವು ಹಳೆಯ ಮಾರುಕಟ್ಟೆಗೆ ನಡೆದುಕೊಂಡು ಹೋಗಿ ತಾಜಾ ಬ್ರೆಡ್ ಖರೀದಿಸಲು "
     "ನಿರ್ಧರಿಸಿದೆವು."},
    {"ron", "ro",
     "În această dimineață vremea a fost frumoasă, așa că am hotărât să mergem pe jos până la "
     "piața veche și să cumpărăm pâine proaspătă."},
    {"slv", "sl",
     "Danes zjutraj je bilo lepo vreme, zato smo se odločili, da gremo peš na staro tržnico in "
     "kupimo svež kruh."},
    {"hrv", "hr",
     "Jutros je vrijeme bilo lijepo, pa smo odlučili pješice otići do stare tržnice i kupiti "
     "svježi kruh. Tamo smo sreli i neke prijatelje iz susjedstva."},
    {"srp", "sr",
     "Јутрос је време било лепо, па смо одлучили да пешке одемо до старе пијаце и купимо свеж "
     "хлеб."},
    {"lit", "lt",
     "Šį rytą oras buvo gražus, todėl nusprendėme nueiti pėsčiomis į senąjį turgų ir nusipirkti "
     "šviežios duonos."},
    {"lav", "lv",
     "Šorīt laiks bija jauks, tāpēc mēs nolēmām aiziet kājām uz veco tirgu un nopirkt svaigu "
     "maizi."},
    {"est", "et",
     "Täna hommikul oli ilus ilm, nii et otsustasime jalutada vanale turule ja osta värsket "
     "leiba."},
    {"tam", "ta",
     "இன்று காலை வானிலை மிகவும் நன்றாக இருந்தது, எனவே நாங்கள் பழைய சந்தைக்கு நடந்து சென்று புதிய ரொட்டி வாங்க "
     "முடிவு செய்தோம்."},
    {"vie", "vi",
     "Sáng nay thời tiết rất đẹp, vì vậy chúng tôi quyết định đi bộ đến chợ cũ và mua bánh mì "
     "tươi."},
    {"urd", "ur",
     "آج صبح موسم بہت اچھا تھا، اس لیے ہم نے پرانے بازار تک پیدل جا کر تازہ روٹی خریدنے کا فیصلہ "
     "کیا۔"},
    {"tha", "th", "เช้านี้อากาศดีมาก พวกเราจึงตัดสินใจเดินไปที่ตลาดเก่า และซื้อขนมปังสดกลับบ้าน"},
    {"guj", "gu",
     "આજે સવારે હવામાન ખૂબ સરસ હતું, તેથી અમે જૂના બજારમાં ચાલીને જઈને તાજી રોટલી ખરીદવાનું નક્કી કર્યું."},
    {"pan", "pa",
     "ਅੱਜ ਸਵੇਰੇ ਮੌਸਮ ਬਹੁਤ ਵਧੀਆ ਸੀ, ਇਸ ਲਈ ਅਸੀਂ ਪੁਰਾਣੇ ਬਾਜ਼ਾਰ ਤੱਕ ਪੈਦਲ ਜਾ ਕੇ ਤਾਜ਼ੀ ਰੋਟੀ ਖਰੀਦਣ ਦਾ ਫੈਸਲਾ ਕੀਤਾ।"},
    {"ind", "id",
     "Pagi ini cuacanya sangat cerah, jadi kami memutuskan untuk berjalan kaki ke pasar lama dan "
     "membeli roti segar."},
    {"tel", "te",
     "ఈ రోజు ఉదయం వాతావరణం చాలా బాగుంది, కాబట్టి మేము పాత మార్కెట్‌కు నడిచి వెళ్లి తాజా రొట్టె కొనాలని "
     "నిర్ణయించుకున్నాము."},
    {"fas", "fa",
     "امروز صبح هوا خیلی خوب بود، برای همین تصمیم گرفتیم پیاده به بازار قدیمی برویم و نان تازه "
     "بخریم."},
    {"mal", "ml",
     "ഇന്ന് രാവിലെ കാലാവസ്ഥ വളരെ നല്ലതായിരുന്നു, അതിനാൽ ഞങ്ങൾ പഴയ ചന്തയിലേക്ക് നടന്നുപോയി പുതിയ റൊട്ടി വാങ്ങാൻ "
     "തീരുമാനിച്ചു."},
    {"zul", "zu",
     "Namuhla ekuseni isimo sezulu besisihle kakhulu, ngakho-ke sanquma ukuhamba ngezinyawo siye "
     "emakethe endala siyothenga isinkwa esisha."},
    {"slk", "sk",
     "Dnes ráno bolo pekné počasie, a tak sme sa rozhodli ísť pešo na starý trh a kúpiť si čerstvý "
     "chlieb."},
    {"cat", "ca",
     "Aquest matí feia bon temps, així que vam decidir anar a peu fins al mercat vell i comprar pa "
     "fresc."},
};

// Each sample must pass three checks: the detector names the right language, its confidence lies
// in [0.9, 1], and source_for maps that language to the expected two-letter code.
TEST(Cld2Detector, RecognisesEveryMappedLanguage) {
  // Pins the table size, so adding or dropping a sample without updating this count fails here
  // instead of leaving a language silently untested.
  ASSERT_EQ(std::size(kSamples), 48u);
  const TranslateOptions options{"en", {}, std::nullopt, 4};
  for (const Sample& sample : kSamples) {
    // default_detector() is the shared instance that source_for is checked against in the same
    // loop, so both checks see the same detection.
    const std::optional<Detection> detection = default_detector().detect(sample.text);
    ASSERT_TRUE(detection.has_value()) << sample.language;
    EXPECT_EQ(detection->language, sample.language);
    EXPECT_GE(detection->confidence, 0.9f) << sample.language;
    EXPECT_LE(detection->confidence, 1.0f) << sample.language;
    // Checks the mapping as well as the detection, for example "ukr" must become "uk" and "cmn"
    // must become "zh".
    EXPECT_EQ(options.source_for(sample.text), sample.code) << sample.language;
  }
}

// Everyday sentences that CLD2 with mismatched tables took for no language.
TEST(Cld2Detector, CommonSentencesOfLargeLanguages) {
  // These sentences are short and technical, so they check that source_for still names the
  // language where only a bare CLD2 answer was tested before.
  const TranslateOptions options{"en", {}, std::nullopt, 4};
  EXPECT_EQ(options.source_for("Указанный локальный путь не существует или недоступен."), "ru");
  EXPECT_EQ(options.source_for("Не удалось открыть выбранный файл."), "ru");
  EXPECT_EQ(options.source_for("El servidor no ha aceptado la negociación WebSocket."), "es");
  EXPECT_EQ(options.source_for("Quale pagina di manuale si desidera?"), "it");
}

// Traditional characters still give plain "zh" as the source code.
TEST(Cld2Detector, TraditionalScriptIsStillChinese) {
  const TranslateOptions options{"en", {}, std::nullopt, 4};
  EXPECT_EQ(options.source_for("今天早上天氣很好，所以我們決定步行去老市場買新鮮的麵包和水果。"),
            "zh");
}

// The fallback is "en" although both languages are detected, because source_for only answers codes
// it maps.
TEST(Cld2Detector, UnmappedLanguagesFallBackToEnglish) {
  const TranslateOptions options{"en", {}, std::nullopt, 4};
  // Burmese and Esperanto are recognised, but the pipeline names neither.
  EXPECT_EQ(options.source_for(
                "ယနေ့နံနက် ရာသီဥတု အလွန်ကောင်းသောကြောင့် ကျွန်ုပ်တို့သည် ဈေးဟောင်းသို့ လမ်းလျှောက်သွားရန် ဆုံးဖြတ်ခဲ့ကြသည်။"),
            "en");
  // Esperanto in Latin script with diacritics also has no mapping, so it too must give "en" rather
  // than a neighbouring mapped language.
  EXPECT_EQ(options.source_for("Hodiaŭ matene la vetero estis bela, do ni decidis piediri al la "
                               "malnova bazaro kaj aĉeti freŝan panon."),
            "en");
}

// Both the empty string and text made only of digits and blanks must give std::nullopt rather than
// a low-confidence guess.
TEST(Cld2Detector, NoOpinionOnTextWithoutLetters) {
  EXPECT_FALSE(default_detector().detect("").has_value());
  EXPECT_FALSE(default_detector().detect("12 345 678 90").has_value());
}

// The detector must still answer when the input is not valid UTF-8, instead of rejecting the whole
// text.
TEST(Cld2Detector, IllFormedUtf8IsRepairedFirst) {
  std::string text =
      "Ce matin, il faisait beau, alors nous avons décidé de marcher jusqu'au vieux marché.";
  // In UTF-8, 0xC3 must be followed by a continuation byte and 0x28 is not one, and 0xFF never
  // appears at all. The text therefore ends in two ill-formed sequences after valid French.
  text += "\xC3\x28\xFF";
  const std::optional<Detection> detection = default_detector().detect(text);
  ASSERT_TRUE(detection.has_value());
  EXPECT_EQ(detection->language, "fra");
}

// Sentences of translation catalogues that CLD2 alone takes for a close
// neighbour, and what it says without the dictionaries (its own code for
// Bosnian and Malay, which the pipeline does not map).
struct CloseCase {
  const char* language;  // ISO 639-3
  const char* cld2_alone;
  const char* text;
};
// The thread test also reads this table and indexes it by position, so reordering the rows changes
// nothing there but adding rows changes its counts.
const CloseCase kCloseCases[] = {
    {"dan", "nob", "Hjemmemappen skal være en absolut sti."},
    {"hrv", "bs", "Dopunjavanje koje se ubacuje na desnu stranu widgeta."},
    {"bul", "srp", "Не може да се отвори мрежово гнездо."},
    {"ind", "ms", "Tidak semua rangka dari citra GIF dimuat."},
    // Six of the seven words are in the Indonesian dictionary.
    {"ind", "ms", "Maaf, sandi yang anda masukkan tidak sama."},
};

// For each close case, default_detector() must name the expected language while the
// dictionary-less detector must keep CLD2's neighbour. Together they show that the dictionaries
// changed the answer.
TEST(Cld2Detector, DictionariesSettleCloseLanguages) {
  // No dictionary can be read from this path, so this detector's answers are CLD2's alone.
  const Cld2Detector without_dictionaries("/nonexistent-dictionaries");
  for (const CloseCase& c : kCloseCases) {
    const std::optional<Detection> settled = default_detector().detect(c.text);
    ASSERT_TRUE(settled.has_value()) << c.text;
    EXPECT_EQ(settled->language, c.language) << c.text;
    // With a dictionary missing, CLD2's answer stands.
    const std::optional<Detection> alone = without_dictionaries.detect(c.text);
    ASSERT_TRUE(alone.has_value()) << c.text;
    EXPECT_EQ(alone->language, c.cld2_alone) << c.text;
  }
}

// Sentences that CLD2 alone calls English although the English dictionary
// knows fewer than half of their words, and English sentences with many
// technical words, which stay English.
struct EnglishCase {
  const char* language;  // ISO 639-3
  const char* text;
};
// The first four rows are non-English sentences that CLD2 calls English. The last three are
// English sentences full of technical words, which the English dictionary check must leave
// English.
const EnglishCase kEnglishCases[] = {
    {"spa", "Sustituye los valores de las variables de entorno."},
    {"por", "Define cada NOME como VALOR no ambiente e executa o COMANDO."},
    {"fra", "Indique s'il faut activer la prise en charge du stockage local HTML5."},
    {"est", "Kauge fail on uuem, laen alla."},
    {"eng", "Use 'apt' or 'aptitude' for user-friendly package management."},
    {"eng", "json-glib-validate validates JSON data at the given URI."},
    {"eng", "Warning: login re-enabled after temporary lockout."},
};

// The dictionary-backed detector must give the expected language, and the dictionary-less one must
// say "eng" for every row. So the check overturns the first four answers and keeps the last three.
TEST(Cld2Detector, EnglishAnswersAreCheckedByTheEnglishDictionary) {
  const Cld2Detector without_dictionaries("/nonexistent-dictionaries");
  for (const EnglishCase& c : kEnglishCases) {
    const std::optional<Detection> checked = default_detector().detect(c.text);
    ASSERT_TRUE(checked.has_value()) << c.text;
    EXPECT_EQ(checked->language, c.language) << c.text;
    // The floor is far below the 0.9 asked of the everyday samples, so an answer reached through
    // the dictionary check only needs a confidence of at least 0.15.
    EXPECT_GE(checked->confidence, 0.15f) << c.text;
    const std::optional<Detection> alone = without_dictionaries.detect(c.text);
    ASSERT_TRUE(alone.has_value()) << c.text;
    EXPECT_EQ(alone->language, "eng") << c.text;
  }
}

// The dictionaries are read by whichever thread first needs them and shared
// by all; every thread gets the answers that one thread alone gets.
TEST(Cld2Detector, SameAnswersFromManyThreads) {
  // A detector of its own rather than default_detector(), shared by reference and only through
  // const detect() calls.
  const Cld2Detector detector;
  // One vector per thread, each written only by its own thread and read only after the joins, so
  // the test itself needs no locking.
  std::vector<std::string> answers[4];
  std::vector<std::thread> threads;
  for (auto& thread_answers : answers) {
    threads.emplace_back([&detector, &thread_answers] {
      for (int round = 0; round < 20; ++round) {
        for (const CloseCase& c : kCloseCases) {
          const std::optional<Detection> detection = detector.detect(c.text);
          // A missing detection is recorded as an empty string, so it shows up as a mismatch in
          // the checks below instead of stopping the thread.
          thread_answers.push_back(detection ? detection->language : "");
        }
      }
    });
  }
  // Every thread must finish before its answers are read.
  for (std::thread& thread : threads) thread.join();
  for (const auto& thread_answers : answers) {
    // Each thread made 20 rounds over the 5 close cases, so it must hold 100 answers.
    ASSERT_EQ(thread_answers.size(), 20 * std::size(kCloseCases));
    for (std::size_t i = 0; i < thread_answers.size(); ++i) {
      // Answers were pushed in table order within each round, so i % 5 names the case: answer 7
      // belongs to case 2 and must be "bul".
      EXPECT_EQ(thread_answers[i], kCloseCases[i % std::size(kCloseCases)].language);
    }
  }
}

}  // namespace
}  // namespace velloran_core::mt
