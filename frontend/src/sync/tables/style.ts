// Word tables of the style rules.

// Wordy phrase -> shorter wording; an empty replacement means the phrase should go.
export const WORDY_PHRASES: ReadonlyMap<string, string> = new Map([
  ['in order to', 'to'], ['due to the fact that', 'because'], ['owing to the fact that', 'because'],
  ['in light of the fact that', 'because'], ['at this point in time', 'now'], ['at the present time', 'now'],
  ['at this moment in time', 'now'], ['in the event that', 'if'], ['in the event of', 'if there is'],
  ['for the purpose of', 'for'], ['in spite of the fact that', 'although'], ['despite the fact that', 'although'],
  ['regardless of the fact that', 'although'], ['a large number of', 'many'], ['a great number of', 'many'],
  ['a majority of', 'most'], ['the majority of', 'most'], ['the vast majority of', 'most'],
  ['in the near future', 'soon'], ['in the not too distant future', 'soon'], ['prior to', 'before'],
  ['subsequent to', 'after'], ['with regard to', 'about'], ['with reference to', 'about'],
  ['in reference to', 'about'], ['in relation to', 'about'], ['in connection with', 'about'],
  ['each and every', 'every'], ['first and foremost', 'first'], ['it is important to note that', ''],
  ['it should be noted that', ''], ['it is worth noting that', ''], ['needless to say', ''],
  ['as a matter of fact', 'in fact'], ['on a daily basis', 'daily'], ['on a weekly basis', 'weekly'],
  ['on a monthly basis', 'monthly'], ['on a regular basis', 'regularly'], ['has the ability to', 'can'],
  ['have the ability to', 'can'], ['is able to', 'can'], ['are able to', 'can'], ['was able to', 'could'],
  ['were able to', 'could'], ['make a decision', 'decide'], ['made a decision', 'decided'],
  ['take into consideration', 'consider'], ['took into consideration', 'considered'],
  ['give consideration to', 'consider'], ['in close proximity to', 'near'], ['until such time as', 'until'],
  ['whether or not', 'whether'], ['a total of', ''], ['absolutely essential', 'essential'],
  ['completely eliminate', 'eliminate'], ['end result', 'result'], ['final outcome', 'outcome'],
  ['future plans', 'plans'], ['past history', 'history'], ['past experience', 'experience'],
  ['advance planning', 'planning'], ['basic fundamentals', 'fundamentals'], ['close proximity', 'proximity'],
  ['free gift', 'gift'], ['unexpected surprise', 'surprise'], ['join together', 'join'], ['repeat again', 'repeat'],
  ['revert back', 'revert'], ['return back', 'return'], ['reply back', 'reply'], ['atm machine', 'ATM'],
  ['pin number', 'PIN'], ['12 noon', 'noon'], ['12 midnight', 'midnight'], ['added bonus', 'bonus'],
  ['brief summary', 'summary'], ['collaborate together', 'collaborate'], ['combine together', 'combine'],
  ['current status', 'status'], ['exact same', 'same'], ['false pretense', 'pretense'], ['few in number', 'few'],
  ['in my personal opinion', 'in my opinion'], ['personal opinion', 'opinion'], ['plan ahead', 'plan'],
  ['postpone until later', 'postpone'], ['small in size', 'small'], ['large in size', 'large'],
  ['sum total', 'total'], ['true fact', 'fact'], ['usual custom', 'custom'], ['in the process of', ''],
  ['the reason why is because', 'because'], ['the reason is because', 'because'], ["in today's society", 'today'],
  ['in this day and age', 'today'], ['at all times', 'always'], ['in a timely manner', 'promptly'],
  ['in the amount of', 'for'], ['in the near term', 'soon'], ['for the most part', 'mostly'],
  ['is in a position to', 'can'], ['on the grounds that', 'because'], ['with the exception of', 'except'],
  ['in excess of', 'more than'], ['a number of', 'several'], ['a sufficient number of', 'enough'],
  ['be of the opinion that', 'think'], ['concerning the matter of', 'about'], ['during the course of', 'during'],
  ['in accordance with', 'under'], ['in the absence of', 'without'], ['in view of the fact that', 'because'],
  ['not later than', 'by'], ['notwithstanding the fact that', 'although'], ['on the occasion of', 'when'],
  ['so as to', 'to'], ['the question as to whether', 'whether'], ['there is no doubt that', 'no doubt'],
  ['this is a subject that', 'this subject'], ['utilize', 'use'], ['utilise', 'use'], ['utilization', 'use'],
  ['commence', 'begin'], ['terminate', 'end'], ['endeavor to', 'try to'], ['ascertain', 'find out'],
  ['facilitate', 'help'], ['leverage', 'use'], ['methodology', 'method'], ['in terms of', ''],
]);

// Keys of WORDY_PHRASES that say the same thing twice.
export const REDUNDANT_PHRASES: readonly string[] = [
  'absolutely essential', 'completely eliminate', 'end result', 'final outcome', 'future plans', 'past history',
  'past experience', 'advance planning', 'basic fundamentals', 'close proximity', 'free gift', 'unexpected surprise',
  'join together', 'repeat again', 'revert back', 'return back', 'reply back', 'atm machine', 'pin number',
  '12 noon', '12 midnight', 'added bonus', 'brief summary', 'collaborate together', 'combine together',
  'current status', 'exact same', 'false pretense', 'few in number', 'personal opinion', 'in my personal opinion',
  'plan ahead', 'postpone until later', 'small in size', 'large in size', 'sum total', 'true fact', 'usual custom',
  'each and every', 'a total of', 'the reason why is because', 'the reason is because',
];

// Keys of WORDY_PHRASES flagged only in picky mode.
export const FORMAL_PHRASES: readonly string[] = [
  'utilize', 'utilise', 'utilization', 'commence', 'terminate', 'endeavor to', 'ascertain', 'facilitate', 'leverage',
  'methodology', 'in terms of', 'prior to', 'subsequent to', 'a number of', 'in accordance with', 'with regard to',
  'with reference to', 'in reference to', 'in relation to', 'in connection with', 'for the most part',
  'at all times', 'in a timely manner', 'not later than',
];

// Plain adjective or adverb -> one stronger word.
export const INTENSIFIER_UPGRADES: ReadonlyMap<string, string> = new Map([
  ['good', 'excellent'], ['bad', 'terrible'], ['big', 'huge'], ['small', 'tiny'], ['tired', 'exhausted'],
  ['happy', 'delighted'], ['important', 'crucial'], ['fast', 'rapid'], ['quick', 'rapid'], ['easy', 'effortless'],
  ['hard', 'difficult'], ['difficult', 'arduous'], ['angry', 'furious'], ['beautiful', 'gorgeous'],
  ['pretty', 'beautiful'], ['old', 'ancient'], ['smart', 'brilliant'], ['clever', 'brilliant'],
  ['scared', 'terrified'], ['afraid', 'terrified'], ['hungry', 'starving'], ['cold', 'freezing'],
  ['hot', 'scorching'], ['interesting', 'fascinating'], ['boring', 'tedious'], ['quiet', 'silent'],
  ['loud', 'deafening'], ['sad', 'heartbroken'], ['clean', 'spotless'], ['dirty', 'filthy'], ['rich', 'wealthy'],
  ['poor', 'destitute'], ['strong', 'powerful'], ['weak', 'feeble'], ['sure', 'certain'], ['often', 'frequently'],
  ['many', 'numerous'], ['few', 'scarce'], ['large', 'enormous'], ['long', 'lengthy'], ['short', 'brief'],
  ['funny', 'hilarious'], ['ugly', 'hideous'], ['clear', 'obvious'], ['careful', 'meticulous'], ['busy', 'swamped'],
  ['calm', 'serene'], ['confused', 'bewildered'], ['crowded', 'packed'], ['dangerous', 'perilous'],
  ['dear', 'cherished'], ['deep', 'profound'], ['detailed', 'meticulous'], ['dry', 'parched'], ['eager', 'keen'],
  ['excited', 'thrilled'], ['expensive', 'costly'], ['fat', 'obese'], ['fierce', 'ferocious'],
  ['frightened', 'alarmed'], ['glad', 'overjoyed'], ['great', 'superb'], ['hurt', 'devastated'],
  ['lazy', 'indolent'], ['light', 'luminous'], ['likely', 'probable'], ['lively', 'vivacious'],
  ['lonely', 'isolated'], ['messy', 'chaotic'], ['neat', 'immaculate'], ['necessary', 'essential'],
  ['nervous', 'anxious'], ['nice', 'delightful'], ['noisy', 'deafening'], ['painful', 'excruciating'],
  ['perfect', 'flawless'], ['powerful', 'mighty'], ['rainy', 'pouring'], ['real', 'genuine'], ['risky', 'perilous'],
  ['rude', 'insolent'], ['serious', 'grave'], ['shiny', 'gleaming'], ['shy', 'timid'], ['simple', 'basic'],
  ['slow', 'sluggish'], ['smelly', 'pungent'], ['smooth', 'sleek'], ['special', 'exceptional'],
  ['stupid', 'idiotic'], ['sweet', 'thoughtful'], ['tall', 'towering'], ['tasty', 'delicious'], ['thin', 'gaunt'],
  ['unhappy', 'miserable'], ['upset', 'distraught'], ['valuable', 'precious'], ['warm', 'toasty'], ['wet', 'soaked'],
  ['wide', 'expansive'], ['willing', 'eager'], ['wise', 'sagacious'], ['worried', 'distressed'],
  ['accurate', 'exact'], ['bright', 'dazzling'], ['capable', 'accomplished'], ['colorful', 'vibrant'],
  ['creative', 'innovative'], ['delicious', 'scrumptious'], ['different', 'disparate'], ['exciting', 'exhilarating'],
  ['famous', 'renowned'], ['friendly', 'amiable'], ['helpful', 'invaluable'], ['honest', 'candid'],
  ['kind', 'compassionate'], ['new', 'brand-new'], ['obvious', 'glaring'], ['polite', 'gracious'],
  ['popular', 'beloved'], ['reliable', 'dependable'], ['talented', 'gifted'], ['unusual', 'extraordinary'],
  ['useful', 'indispensable'], ['weird', 'bizarre'], ['wonderful', 'marvelous'],
]);

// Apologetic or hedging phrase -> a direct wording; empty means cut it.
export const HEDGING_PHRASES: ReadonlyMap<string, string> = new Map([
  ['i just wanted to', 'I wanted to'], ['i just want to', 'I want to'], ['just wanted to check in', 'wanted to check in'],
  ['i was wondering if', 'could'], ['i was just wondering if', 'could'], ['sorry to bother you, but', ''],
  ['sorry to bother you but', ''], ['sorry for the inconvenience, but', ''], ['i think that', ''],
  ['i believe that', ''], ['i feel like', ''], ['it seems like', ''], ['in my opinion,', ''],
  ['i might be wrong, but', ''], ['i could be wrong, but', ''], ['this might be a stupid question, but', ''],
  ['does that make sense?', ''], ['hopefully', ''], ["if that's okay", ''], ['if that makes sense', ''],
  ['no worries if not', ''],
]);

export const CLICHES: readonly string[] = [
  'at the end of the day', 'think outside the box', 'low-hanging fruit', 'move the needle', 'circle back',
  'touch base', 'paradigm shift', 'game changer', 'game-changer', 'it is what it is', 'last but not least',
  'the fact of the matter', 'when all is said and done', 'in the final analysis', 'only time will tell',
  'the bottom line is', 'hit the ground running', 'boil the ocean', 'take it to the next level', 'push the envelope',
  'think big', 'win-win', 'on the same page', 'going forward', 'moving forward', 'at this juncture',
  'reinvent the wheel', 'best of breed', 'cutting edge', 'cutting-edge', 'state of the art', 'state-of-the-art',
  'a perfect storm', 'the elephant in the room', 'throw under the bus', 'drink the kool-aid', 'bandwidth',
  'deep dive', 'double down', 'unpack this', 'value-add', 'synergy', 'synergies', 'core competency', 'no-brainer',
  'next level', 'ping me', "let's take this offline",
];

// Term -> its inclusive replacement.
export const INCLUSIVE_TERMS: ReadonlyMap<string, string> = new Map([
  ['mankind', 'humanity'], ['chairman', 'chairperson'], ['chairmen', 'chairpersons'],
  ['policeman', 'police officer'], ['policemen', 'police officers'], ['fireman', 'firefighter'],
  ['firemen', 'firefighters'], ['stewardess', 'flight attendant'], ['manpower', 'workforce'],
  ['man-made', 'artificial'], ['man made', 'artificial'], ['businessman', 'businessperson'],
  ['businessmen', 'businesspeople'], ['salesman', 'salesperson'], ['salesmen', 'salespeople'],
  ['mailman', 'mail carrier'], ['freshman', 'first-year student'], ['freshmen', 'first-year students'],
  ['you guys', 'everyone'], ['spokesman', 'spokesperson'], ['congressman', 'member of Congress'],
  ['man hours', 'person-hours'], ['man-hours', 'person-hours'], ['manned', 'staffed'],
  ['workmanship', 'craftsmanship'], ['the handicapped', 'people with disabilities'], ['handicapped', 'disabled'],
  ['crippled', 'disabled'], ['wheelchair-bound', 'wheelchair user'], ['the elderly', 'older people'],
  ['the blind', 'blind people'], ['the deaf', 'deaf people'], ['committed suicide', 'died by suicide'],
  ['whitelist', 'allowlist'], ['blacklist', 'blocklist'], ['master/slave', 'primary/replica'],
  ['grandfathered', 'legacy'], ['sanity check', 'confidence check'], ['crazy', 'wild'], ['insane', 'unbelievable'],
]);
