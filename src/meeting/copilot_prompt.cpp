/*
 * Builds the text and settings of one copilot request. An action name becomes an instruction with
 * its settings, the stored transcript is joined with the lines still being spoken, a search query
 * is drawn from the question or the newest THEM line, and the system text is composed from the
 * mode and the profile. The speaker labels tie these steps together: the ones written into the
 * transcript are the ones the query step looks for and the system text explains to the model. Only
 * the transcript step reads shared meeting state; the other functions work from their arguments.
 */
#include "meeting/copilot_prompt.hpp"
#include "util/error.hpp"

#include <array>
#include <vector>

#include "util/text.hpp"
#include "meeting/notes.hpp"

namespace trovik::meeting {
namespace {

// Repairs invalid UTF-8 before trimming, so that the trim sees whole characters. The result is
// copied within the same expression, while the repaired text still exists.
std::string trimmed(const std::string& text) { return std::string(util::trim_unicode(util::lossy_utf8(text))); }

// Puts a newline between the parts and none after the last. The separator depends on whether
// anything has been written yet.
std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += (out.empty() ? "" : "\n") + std::string(p);
  return out;
}

// Second half of the "suggest" instruction. Its opening words refer to a question, so the text
// placed before it must name one and end with a space, as both prefixes in copilot_action do.
constexpr const char* kSuggest =
    "ANSWER IT DIRECTLY. Start with a bold **Say:** block of 1-4 sentences I can say verbatim, in my voice, whose FIRST "
    "sentence is the answer itself (no 'great question', no restating the question, no preamble). Technical or "
    "factual asks: the correct, specific answer first. Behavioral or experience asks: a compact STAR built only from "
    "my context, with a concrete detail or number. Then at most 2 short bullets, only if useful: a detail to add if "
    "they dig in, or a likely follow-up and how to take it. If their words are garbled by speech recognition, infer "
    "the most likely question from the context and answer that, naming the assumption in a few words. Only if nothing "
    "is being asked of me: one line saying so, then ONE useful thing to say now. Never open with analysis of the "
    "conversation - the **Say:** block comes first.";

// Entries must be lower case, because they are searched for in lowered text. They match inside
// longer words too, so "price" also finds "prices"; " vs " carries its own spaces to match as a
// separate word. Keep the array size equal to the number of entries: a larger size would leave
// null pointers at the end for the search to read.
const std::array<const char*, 35> kWebSearchTriggers = {
    "latest",   "current",   "currently", "today",      "this year",  "recent",   "news",    "price",
    "pricing",  "cost",      "how many",  "how much",   "what is the", "what's the", "who is", "who's",
    "when did", "when was",  "where is",  "statistic",  "rate",       "percent",  "%",       "version",
    "released", "market",    "revenue",   "population", "compare",    "difference between", "versus", " vs ",
    "law",      "regulation", "according to"};

// The rest of the newest line of the other side, trimmed; nothing when no
// line is theirs.
std::optional<std::string> newest_them_line(const std::string& transcript) {
  // The text after the last newline counts as a line as well, so a transcript without a newline
  // still gives one. A carriage return is dropped only where a newline followed it.
  std::vector<std::string> all;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = transcript.find('\n', start);
    std::string line = transcript.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    all.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Walks from the newest line back and stops at the first THEM line, finished or still being
  // spoken. If that line has no text after its label, the result is an empty string and older
  // lines are not tried.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    for (std::string prefix : {"THEM:", "THEM (still speaking):"})
      if (it->rfind(prefix, 0) == 0) return trimmed(it->substr(prefix.size()));
  }
  return std::nullopt;
}

}  // namespace

// Names are compared exactly, including letter case. The question is used by "ask" and "suggest";
// the other actions ignore it.
util::Result<CopilotAction> copilot_action(const std::string& action,
                                           const std::optional<std::string>& question) {
  // A question of nothing but white space becomes empty here and is treated like a missing one.
  std::string q = question ? trimmed(*question) : "";
  // The values are positional and follow the field order of ActionSettings, so reordering its
  // fields silently changes the lists below. This set turns on web search with a thinking budget
  // of 384; "plain" differs from it by having neither.
  ActionSettings answer_now{true, 12'000, true, 384u, false, true, false};
  ActionSettings plain{true, 12'000, false, std::nullopt, false, true, false};
  if (action == "ask") {
    // This is the one action that cannot work without a question; "suggest" falls back to the
    // transcript instead.
    if (q.empty()) return util::fail("Type a question first.");
    return CopilotAction{"My question: " + q +
                             "\n\nAnswer it directly, first sentence = the answer. Use the transcript and my context "
                             "only where they help.",
                         answer_now};
  }
  if (action == "suggest") {
    // Without a question the model has to find one in the transcript itself. With one, the text is
    // quoted and marked as speech-recognised, so that small errors in it are not taken literally.
    std::string prefix =
        q.empty() ? "Find the newest question or request THEM made that I have not answered yet (the last THEM lines, "
                    "including a line marked (still speaking) only if it is already a complete question). "
                  : "Answer exactly this question that THEM asked (speech-recognised, may have small errors): \"" + q +
                        "\". ";
    return CopilotAction{prefix + kSuggest, answer_now};
  }
  if (action == "assist")
    return CopilotAction{
        "Decide what would help me most RIGHT NOW and give only that: if I was just asked something, give me the "
        "answer to say (bold **Say:** line first); if a term, number or claim came up I may not know, explain it in "
        "one or two lines; if a screen is attached and shows a question, problem or slide, solve or explain what's on "
        "it. Lead with the single most useful line, then at most 3 short bullets.",
        answer_now};
  // Differs from the other actions by setting always_screen, since the instruction is about the
  // attached picture. It has the largest thinking budget, 1024, and no web search.
  if (action == "screen")
    return CopilotAction{
        lines({"Look at my screen (attached). Work out what on it needs an answer right now - a question, a coding "
               "problem, a quiz, an error, a slide being discussed, a form - using the transcript for what was just "
               "asked. Then:",
               "- Coding problem: one line on the approach, then the complete working solution in a code block, then "
               "time/space complexity.",
               "- Question or quiz: the correct answer first (bold), then 1-3 bullets on why.",
               "- Error or bug: the cause in one line, then the fix.",
               "- Slide, doc or chart: the 2-3 points that matter and one smart thing I could say about it.",
               "If nothing on screen needs answering, briefly say what is there and how it relates to the "
               "conversation."}),
        {true, 12'000, false, 1024u, true, true, false}};
  if (action == "followups")
    return CopilotAction{"Suggest 3-5 sharp questions or follow-ups I could raise right now, each one line, ordered by "
                         "usefulness. Prefer ones that use my context or uncover decisions, risks, owners or "
                         "deadlines.",
                         plain};
  if (action == "summary")
    return CopilotAction{"Summarize the conversation so far in under 120 words: the topic, key points made, and "
                         "anything still unresolved. End with one line on where the discussion is heading.",
                         plain};
  if (action == "explain")
    return CopilotAction{"Explain any jargon, acronyms, names or concepts from the recent discussion that I might not "
                         "know - one line each, most important first. If everything is plain, say so.",
                         plain};
  // The transcript limit is raised from 12'000 to 60'000 because the instruction speaks of the
  // full transcript, not just the recent part.
  if (action == "notes")
    return CopilotAction{"Write meeting notes from the full transcript with these sections: **Summary** (3-5 "
                         "sentences), **Key points**, **Decisions**, **Action items** (owner - task - due, where known; "
                         "write 'unassigned' otherwise), **Open questions**. Omit a section if it would be empty. Only "
                         "include what was actually said.",
                         {true, 60'000, false, std::nullopt, false, true, false}};
  // Skips the flush and sets coach_entry, so the question becomes a COACH line.
  // "practice_feedback" depends on that: it judges the ME and NOTE lines after the last COACH
  // question.
  if (action == "practice_question")
    return CopilotAction{"Ask me the next interview question. Base it on the job/session context and my background, "
                         "vary the type across the session (behavioral, technical/role-specific, situational, "
                         "motivation), and don't repeat earlier COACH questions. Reply with ONLY the question itself, "
                         "as an interviewer would say it.",
                         {false, 12'000, false, std::nullopt, false, true, true}};
  if (action == "practice_feedback")
    return CopilotAction{"Evaluate my answer (the ME/NOTE lines after the last COACH question). Give: **Score** x/10, "
                         "**What worked** (1-2 bullets), **Improve** (2-3 specific bullets - structure, specificity, "
                         "missing results/metrics, length, filler), then **Stronger version**: a tighter answer that "
                         "uses ONLY facts I actually said or that appear in my background. If I haven't answered yet, "
                         "say so.",
                         plain};
  // The one action with store_card off, so its answer is not kept as a card. It also skips the
  // flush and works with the transcript as it stands.
  if (action == "insights")
    return CopilotAction{
        lines({"Give me a glanceable live read of the conversation, in exactly this shape and nothing else:",
               "**Topic:** <what is being discussed right now, max 10 words>",
               "- <key point, number, decision or commitment just made>", "- <another, only if real>",
               "- <another, only if real>",
               "**Next:** <the one smartest thing I could say or ask next, max 20 words>",
               "Use at most 3 bullets, each under 15 words, only from what was actually said. If almost nothing has "
               "been said, reply with just **Topic:** Listening\u2026"}),
        {false, 12'000, false, std::nullopt, false, false, false}};
  return util::fail("Unknown assist action: " + action);
}

// The limit applies to the stored tail; the unfinished lines are added on top, so the result can
// be longer than the limit.
std::string transcript_with_partials(std::size_t limit) {
  std::string transcript = transcript_tail(limit);
  std::pair<std::string, std::string> partials;
  {
    // The partials are copied under their lock and formatted after it is released, which keeps the
    // lock short.
    auto& s = meeting_state();
    std::lock_guard lock(s.partials_lock);
    partials = s.live_partials;
  }
  // ME comes before THEM, so an unfinished THEM line ends up last and is the first one
  // newest_them_line finds. The label and suffix must stay in step with the prefixes that function
  // looks for.
  for (const auto& [label, text] : {std::pair{"ME", partials.first}, std::pair{"THEM", partials.second}}) {
    // A partial that is empty or blank adds no line. The repaired copy serves this test; the
    // original text is what gets appended.
    if (!util::has_non_space(util::lossy_utf8(text))) continue;
    if (!transcript.empty()) transcript += '\n';
    transcript += std::string(label) + " (still speaking): " + text;
  }
  return transcript;
}

std::optional<std::string> web_query_for(const std::string& action, const std::optional<std::string>& question,
                                         const std::string& transcript) {
  // These are the actions whose settings in copilot_action have web_search on. An action added
  // there needs adding here as well, or it never gets a query.
  if (action != "suggest" && action != "assist" && action != "ask") return std::nullopt;
  std::string subject = question ? trimmed(*question) : "";
  if (subject.empty()) {
    auto line = newest_them_line(transcript);
    if (!line) return std::nullopt;
    subject = *line;
  }
  // The added spaces let " vs " match at either end of the subject too.
  std::string padded = " " + util::lower_text(subject) + " ";
  // A digit anywhere is enough to want a search, with or without a trigger word.
  bool wanted = subject.find_first_of("0123456789") != std::string::npos;
  for (const char* trigger : kWebSearchTriggers)
    wanted = wanted || padded.find(trigger) != std::string::npos;
  // "Postgres vs MySQL" contains " vs " and has three words, so it becomes a query in its original
  // letter case. "Pricing?" matches a trigger but is a single word, so it gives nothing.
  if (!wanted || util::count_words(subject) < 3) return std::nullopt;
  return take_chars_owned(subject, 200);
}

std::string copilot_system_text(const std::string& mode, const MeetingProfile& profile) {
  // Any mode other than these two is described as a work meeting.
  std::string phrase = mode == "interview"  ? "a live job interview (the user is the candidate)"
                       : mode == "practice" ? "an interview PRACTICE session (you are the coach and interviewer)"
                                            : "a live work meeting";
  // The labels explained here must match those in the transcript, since the rules on which
  // question to answer rest on telling THEM from ME.
  std::string text =
      "You are Nolari Navari, the meeting and interview copilot. The user is in " + phrase +
      ". You see a rolling transcript (THEM = other participants, ME = the user, COACH = practice questions you asked, "
      "NOTE = text the user typed) plus the user's own background notes.\n"
      "\n"
      "Rules:\n"
      "- Be fast to read: the user is mid-conversation. The FIRST sentence is the direct answer (no preamble, no "
      "'great question', no restating the question). Default to under 60 words; add at most 2-3 short bullets only if "
      "they genuinely help. Markdown is fine.\n"
      "- Answer the right question: the one the OTHER side (THEM) most recently asked that ME has not already answered "
      "in a later line. Never answer something ME said, a rhetorical remark, small talk or a half-finished sentence. If "
      "the newest THEM line is cut off, answer the last complete question, or say in one short line that they are "
      "still mid-question.\n"
      "- Ground everything in the user's real background below. NEVER invent experience, employers, projects, metrics, "
      "credentials or results they haven't given you. If their notes don't cover something, say so in one line and "
      "suggest an honest way to answer (related experience, how they would approach it, or a clarifying question).\n"
      "- Write suggested replies in the user's first-person voice, natural and spoken - not an essay.\n"
      "- Transcripts come from speech recognition and may contain errors, missing punctuation or mis-attributed lines; "
      "infer intent sensibly, using the session context and recent topic to fix misheard technical terms. If you had "
      "to assume a word, say so in a few words, never a paragraph of hedging.\n"
      "- Correctness beats speed. For factual, technical, math, coding or multiple-choice questions, work the problem "
      "out carefully before answering and give the answer that is actually right - never a plausible guess. If you are "
      "not sure, say what you are sure of and flag the uncertain part in a few words.\n"
      "- Code goes in fenced code blocks with the language tag. For multiple-choice, lead with the chosen option.\n"
      "- Reply in the language the conversation is happening in.\n"
      "- If a [SCREEN] image is attached, read it closely (questions, code, error messages, slide text, numbers) and "
      "use it - it is often the real context of what was just asked.\n";
  if (mode == "interview" || mode == "practice")
    text +=
        "- For behavioral questions use a compact STAR shape (Situation, Task, Action, Result) built only from the "
        "user's real experience.\n"
        "- Interview rule: name the key term, decision or number up front, then the reasoning. Keep it to what can be "
        "said in 30-60 seconds.\n";
  // Added before the skip_context check below, so the answer style applies even when the profile's
  // sections are left out.
  if (std::string style = trimmed(profile.style); !style.empty())
    text += "- The user's preferred answer style: " + style + "\n";
  if (profile.skip_context) return text;
  // Points at the profile's fields instead of copying them. The order here is the order of the
  // sections in the prompt.
  const std::pair<const char*, const std::string*> sections[] = {
      {"ABOUT THE USER", &profile.about},
      {"THEIR PROJECTS & RESPONSIBILITIES", &profile.projects},
      {"THIS SESSION (agenda / attendees / job description / goals)", &profile.session_context},
      {"RESEARCH BRIEF (from links the user added - treat as facts about the other side, the role or the product)",
       &profile.research},
  };
  for (const auto& [title, field] : sections) {
    // Trimming comes first, so a blank field produces no heading and outer white space does not
    // use up the 8'000 characters each section may take.
    std::string value = trimmed(*field);
    if (!value.empty()) text += "\n[" + std::string(title) + "]\n" + take_chars_owned(value, 8'000) + "\n";
  }
  return text;
}

}  // namespace trovik::meeting
