// One wrapper per native command and one subscription per native event. A
// wrapper names the command, builds its argument object and returns the
// call's promise as it is; each page decides what a rejection means.
import { invoke, subscribe } from './bridge';
import type { CommandArgs, CommandResults, EventPayloads } from './contract';
import type { ChatMsg, ConfigUpdate, GlassRect, GuardConfig, MeetingProfile, WindowPrefs } from './types';

type Command = keyof CommandArgs;
// The argument object a command's declaration asks for: none, or optional when
// every key is. The static pages type their calls with it too.
export type ArgsOf<C extends Command> = CommandArgs[C] extends Record<string, never>
  ? []
  : {} extends CommandArgs[C]
    ? [args?: CommandArgs[C]]
    : [args: CommandArgs[C]];
// A call checked against the native declaration of its command: the argument
// object holds only its keys, each with its type.
const command =
  <C extends Command>(name: C) =>
  (...args: ArgsOf<C>) =>
    invoke<CommandResults[C]>(name, ...(args as [Record<string, unknown>?]));
// A subscription to a native event, its payload as the native side declares it.
const nativeEvent =
  <E extends keyof EventPayloads>(name: E) =>
  (handler: (payload: EventPayloads[E]) => void | Promise<void>) =>
    subscribe<EventPayloads[E]>(name, handler);

export const ensureSession = () => command('ensure_session')();
export const verifySession = () => command('verify_session')();
export const startGoogleSignin = () => command('start_google_signin')();
export const signInWithToken = (token: string) => command('sign_in_with_token')({accessToken: token});
export const signOut = () => command('sign_out')();
export const configKeptAside = () => command('config_kept_aside')();
export const onAuthChanged = nativeEvent('auth-changed');
export const sendChat = (text: string, webSearch: boolean = false, imageDataUrl: string | null = null) => command('send_chat')({text, imageDataUrl, webSearch});
export const newConversation = () => command('new_conversation')();
export const getHistoryChanges = (since: string | null) => command('get_history_changes')({since});
export const getConversations = (limit: number = 50) => command('get_conversations')({limit});
export const getConversationMessages = (id: string, limit: number = 200) => command('get_conversation_messages')({id, limit});
export const setConversationId = (id: string | null) => command('set_conversation_id')({id});
export const deleteConversation = (id: string) => command('delete_conversation')({id});
export const getMcpServers = () => command('get_mcp_servers')();
export const setMcpServers = (json: string) => command('set_mcp_servers')({json});
export const updateFeedVersion = () => command('update_feed_version')();
export const toggleAiActive = () => command('toggle_ai_active')();
export const getAiActive = () => command('get_ai_active')();
export const getCursorContext = () => command('get_cursor_context')();
export const analyzeAtCursor = () => command('analyze_at_cursor')({userQuestion: null, radius: 300});
export const glassSet = (blur: boolean, rects: GlassRect[]) => command('glass_set')({blur, rects});
export const scrivoPending = () => command('scrivo_pending')();
export const scrivoApply = (text: string) => command('scrivo_apply')({text});
export const scrivoHide = () => command('scrivo_hide')();
export const memoryApi = (method: string, path: string, body: unknown) => command('memory_api')({method, path, body});
export const writingApi = (method: string, path: string, body: unknown) => command('writing_api')({method, path, body});
export const getAuthState = () => command('get_auth_state')();
export const onAiState = nativeEvent('ai-state');
export const onScrivoCapture = nativeEvent('scrivo-capture');
export const agentRun = (task: string, source: string = "main", imageDataUrl: string | null = null, options: { live?: boolean; voice?: boolean } = {}) => command('agent_run')({task, source, autonomous: true, imageDataUrl, live: !!options.live, voice: !!options.voice});
export const agentCancel = (source: string = "main") => command('agent_cancel')({source});
export const agentCancelAll = () => command('agent_cancel_all')();
export const agentActiveRuns = () => command('agent_active_runs')();
export const agentSteer = (source: string, text: string) => command('agent_steer')({source, text});
export const agentConfirm = (requestId: string, approved: boolean) => command('agent_confirm')({requestId, approved});
export const agentMemoryList = () => command('agent_memory_list')();
export const agentMemoryForget = (id: string) => command('agent_memory_forget')({id});
export const agentMemoryClear = () => command('agent_memory_clear')();
export const agentJobsList = () => command('agent_jobs_list')();
export const agentJobOutput = (jobId: string) => command('agent_job_output')({jobId});
export const agentJobStop = (jobId: string) => command('agent_job_stop')({jobId});
export const guardGet = () => command('guard_get')();
export const guardBoundary = () => command('guard_boundary')();
export const guardSet = (config: GuardConfig) => command('guard_set')({config});
export const skillsList = () => command('skills_list')();
export const skillSave = (name: string, description: string, body: string) => command('skill_save')({name, description, body});
export const skillDelete = (name: string) => command('skill_delete')({name});
export const onAgentProgress = nativeEvent('agent-progress');
export const quitApp = () => command('quit_app')();
export const installKind = () => command('install_kind')();
export const trayHasHost = () => command('tray_has_host')();
export const onTrayHost = nativeEvent('tray-host');
export const showMainWindow = () => command('show_main_window')();
export const shortcutsList = () => command('shortcuts_list')();
export const stealthGet = () => command('stealth_get')();
export const stealthSet = (enabled: boolean) => command('stealth_set')({enabled});
export const windowPrefsGet = () => command('window_prefs_get')();
export const windowPrefsSet = (prefs: WindowPrefs) => command('window_prefs_set')({prefs});
export const windowFrame = (dark: boolean) => command('window_frame')({dark});
// Usage statistics must never break a page.
export const trackEvent = (name: string, params: Record<string, unknown> = {}): Promise<void> =>
  command('analytics_track')({ name, params }).then(
    () => undefined,
    () => undefined,
  );
export const onOpenConversation = nativeEvent('open-conversation');
export const onWindowPrefs = nativeEvent('window-prefs');
export const onStealthChanged = nativeEvent('stealth-changed');
export const onCopilotAssist = nativeEvent('copilot-assist');
export const onMeetingHotkey = (handler: () => void) => nativeEvent('meeting-hotkey')(() => handler());
export const fsHomeDir = () => command('fs_home_dir')();
export const fsListDir = (path: string) => command('fs_list_dir')({path});
export const fsReadTextFile = (path: string) => command('fs_read_text_file')({path});
export const fsWriteTextFile = (path: string, content: string) => command('fs_write_text_file')({path, content});
export const fsSearchFiles = (root: string, query: string, limit: number = 30) => command('fs_search_files')({root, query, limit});
export const fsFileInfo = (path: string) => command('fs_file_info')({path});
export const fsReadDataUrl = (path: string) => command('fs_read_data_url')({path});
export const fsExtractText = (path: string) => command('fs_extract_text')({path});
export const docReadDocx = (path: string) => command('doc_read_docx')({path});
export const docReadPptx = (path: string) => command('doc_read_pptx')({path});
export const docReadSheet = (path: string, sheet?: string | null) => command('doc_read_sheet')({path, sheet: sheet ?? null});
export const fsCreateFile = (path: string) => command('fs_create_file')({path});
export const fsCreateDir = (path: string) => command('fs_create_dir')({path});
export const fsRename = (from: string, to: string) => command('fs_rename')({from, to});
export const fsDelete = (path: string) => command('fs_delete')({path});
export const fsReveal = (path: string) => command('fs_reveal')({path});
export const fsOpenDefault = (path: string) => command('fs_open_default')({path});
export const fsWriteBase64 = (path: string, b64: string) => command('fs_write_base64')({path, b64});
export const nolariFileSave = (name: string, b64: string, dir: string | null) => command('nolari_file_save')({name, b64, dir});
export const gitStatus = (repoPath: string) => command('git_status')({repoPath});
export const gitDiffFile = (repoPath: string, filePath: string) => command('git_diff_file')({repoPath, filePath});
export const gitFileVersions = (repoPath: string, filePath: string) => command('git_file_versions')({repoPath, filePath});
export const ptyInfo = () => command('pty_info')();
export const ptySpawn = (id: string, cwd: string, cols: number, rows: number, shell?: string | null) => command('pty_spawn')({id, cwd, cols, rows, shell: shell ?? null});
export const ptyBusy = (ids: string[]) => command('pty_busy')({ids});
export const ptyWrite = (id: string, data: string) => command('pty_write')({id, data});
export const ptyResize = (id: string, cols: number, rows: number) => command('pty_resize')({id, cols, rows});
export const ptyKill = (id: string) => command('pty_kill')({id});
// The handler's promise holds the shell back until it settles.
export const onPtyOutput = nativeEvent('pty-output');
export const onPtyExit = nativeEvent('pty-exit');
export const meetingStart = (mode: string, captureMic: boolean, captureSystem: boolean, showBar: boolean = true, resume: boolean = false) => command('meeting_start')({mode, captureMic, captureSystem, showBar, resume});
export const meetingStop = () => command('meeting_stop')();
export const meetingStatus = () => command('meeting_status')();
export const meetingTranscript = () => command('meeting_transcript')();
export const meetingAddEntry = (speaker: string, text: string) => command('meeting_add_entry')({speaker, text});
export const meetingClear = () => command('meeting_clear')();
export const meetingRestore = (id: string) => command('meeting_restore')({id});
export const sessionList = () => command('session_list')();
export const sessionGet = (id: string) => command('session_get')({id});
export const sessionDelete = (id: string) => command('session_delete')({id});
export const meetingAssist = (action: string, question: string | null = null, includeScreen: boolean = false, requestId: string | null = null) => command('meeting_assist')({action, question, includeScreen, requestId});
export const meetingGetProfile = () => command('meeting_get_profile')();
export const meetingSetProfile = (profile: MeetingProfile) => command('meeting_set_profile')({profile});
export const meetingSaveNotes = (notes: string, includeTranscript: boolean) => command('meeting_save_notes')({notes, includeTranscript});
export const meetingResearch = (urls: string[]) => command('meeting_research')({urls});
export const copilotShow = () => command('copilot_show')();
export const copilotHide = () => command('copilot_hide')();
export const copilotResize = (width: number, height: number) => command('copilot_resize')({width, height});
export const copilotFocus = () => command('copilot_focus')();
export const copilotAgentRun = (task: string, project: string | null) => command('copilot_agent_run')({task, project});
export const copilotInsert = (text: string, mode: string) => command('copilot_insert')({text, mode});
export const copilotInsertCancel = () => command('copilot_insert_cancel')();
export const onMeetingStatus = nativeEvent('meeting-status');
export const onMeetingLevel = nativeEvent('meeting-level');
export const onMeetingTranscribing = nativeEvent('meeting-transcribing');
export const onMeetingTranscript = nativeEvent('meeting-transcript');
export const onMeetingTranscriptPartial = nativeEvent('meeting-transcript-partial');
export const onMeetingAnswerDelta = nativeEvent('meeting-answer-delta');
export const onMeetingProfile = nativeEvent('meeting-profile');
export const onMeetingResearchProgress = nativeEvent('meeting-research-progress');
export const onOpenMeetingView = (handler: () => void) => nativeEvent('open-meeting-view')(() => handler());
export const linkInfo = () => command('link_info')();
export const linkSetAcceptTasks = (accept: boolean) => command('link_set_accept_tasks')({accept});
export const linkNewPairCode = () => command('link_new_pair_code')();
export const linkTasks = () => command('link_tasks')();
export const linkCancelTask = (id: string) => command('link_cancel_task')({id});
export const linkClearFinished = () => command('link_clear_finished')();
export const onBridgeTask = nativeEvent('bridge-task');
export const onBridgeStatus = nativeEvent('bridge-status');
export const onCopilotContext = nativeEvent('copilot-context');
export const agentApiInfo = () => command('agent_api_info')();
export const agentApiSet = (enabled: boolean, allowZuvavez: boolean) => command('agent_api_set')({enabled, allowZuvavez});
export const agentApiNewToken = () => command('agent_api_new_token')();
export const researchConfigGet = () => command('research_config_get')();
export const researchConfigSet = (update: ConfigUpdate) => command('research_config_set')({update});
export const researchTest = () => command('research_test')();
export const researchStatus = () => command('research_status')();
export const researchStart = () => command('research_start')();
export const researchStop = () => command('research_stop')();
export const researchChat = (id: string, messages: ChatMsg[], system: string | null, thinking: boolean) => command('research_chat')({id, messages, system, thinking});
export const researchCancel = (id: string) => command('research_cancel')({id});
export const onResearchConfig = nativeEvent('research-config');
export const onResearchProgress = nativeEvent('research-progress');
export const onResearchDelta = nativeEvent('research-delta');
