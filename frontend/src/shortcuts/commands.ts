// One wrapper per native command and one subscription per native event. A
// wrapper names the command, builds its argument object and returns the
// call's promise as it is; each page decides what a rejection means.
import { invoke, subscribe } from './bridge';
import type { CommandArgs, CommandResults } from './contract';
import type { AuthState, ChatMsg, ConfigUpdate, GlassRect, GuardConfig, MeetingProfile, WindowPrefs } from './types';

type Command = keyof CommandArgs;
// The argument object a command's declaration asks for: none, or optional when
// every key is.
type ArgsOf<C extends Command> = CommandArgs[C] extends Record<string, never>
  ? []
  : {} extends CommandArgs[C]
    ? [args?: CommandArgs[C]]
    : [args: CommandArgs[C]];
// A call checked against the native declaration of its command: the argument
// object holds only its keys, each with its type.
const command =
  <C extends Command>(name: C) =>
  <T = CommandResults[C]>(...args: ArgsOf<C>) =>
    invoke<T>(name, ...(args as [Record<string, unknown>?]));

export const ensureSession = <T = CommandResults['ensure_session']>() => command('ensure_session')<T>();
export const verifySession = <T = CommandResults['verify_session']>() => command('verify_session')<T>();
export const startGoogleSignin = <T = CommandResults['start_google_signin']>() => command('start_google_signin')<T>();
export const signInWithToken = <T = CommandResults['sign_in_with_token']>(token: string) => command('sign_in_with_token')<T>({accessToken: token});
export const signOut = <T = CommandResults['sign_out']>() => command('sign_out')<T>();
export const onAuthChanged = <T = AuthState>(handler: (payload: T) => void) => subscribe<T>('auth-changed', handler);
export const sendChat = <T = CommandResults['send_chat']>(text: string, webSearch: boolean = false, imageDataUrl: string | null = null) => command('send_chat')<T>({text, imageDataUrl, webSearch});
export const newConversation = <T = CommandResults['new_conversation']>() => command('new_conversation')<T>();
export const getHistoryChanges = <T = CommandResults['get_history_changes']>(since: string | null) => command('get_history_changes')<T>({since});
export const getConversations = <T = CommandResults['get_conversations']>(limit: number = 50) => command('get_conversations')<T>({limit});
export const getConversationMessages = <T = CommandResults['get_conversation_messages']>(id: string, limit: number = 200) => command('get_conversation_messages')<T>({id, limit});
export const setConversationId = <T = CommandResults['set_conversation_id']>(id: string | null) => command('set_conversation_id')<T>({id});
export const deleteConversation = <T = CommandResults['delete_conversation']>(id: string) => command('delete_conversation')<T>({id});
export const getMcpServers = <T = CommandResults['get_mcp_servers']>() => command('get_mcp_servers')<T>();
export const setMcpServers = <T = CommandResults['set_mcp_servers']>(json: string) => command('set_mcp_servers')<T>({json});
export const updateFeedVersion = <T = CommandResults['update_feed_version']>() => command('update_feed_version')<T>();
export const toggleAiActive = <T = CommandResults['toggle_ai_active']>() => command('toggle_ai_active')<T>();
export const getAiActive = <T = CommandResults['get_ai_active']>() => command('get_ai_active')<T>();
export const getCursorContext = <T = CommandResults['get_cursor_context']>() => command('get_cursor_context')<T>();
export const analyzeAtCursor = <T = CommandResults['analyze_at_cursor']>() => command('analyze_at_cursor')<T>({userQuestion: null, radius: 300});
export const glassSet = <T = CommandResults['glass_set']>(blur: boolean, rects: GlassRect[]) => command('glass_set')<T>({blur, rects});
export const scrivoPending = <T = CommandResults['scrivo_pending']>() => command('scrivo_pending')<T>();
export const scrivoApply = <T = CommandResults['scrivo_apply']>(text: string) => command('scrivo_apply')<T>({text});
export const scrivoHide = <T = CommandResults['scrivo_hide']>() => command('scrivo_hide')<T>();
export const memoryApi = <T = CommandResults['memory_api']>(method: string, path: string, body: unknown) => command('memory_api')<T>({method, path, body});
export const writingApi = <T = CommandResults['writing_api']>(method: string, path: string, body: unknown) => command('writing_api')<T>({method, path, body});
export const getAuthState = <T = CommandResults['get_auth_state']>() => command('get_auth_state')<T>();
export const onAiState = <T = boolean>(handler: (payload: T) => void) => subscribe<T>('ai-state', handler);
export const onScrivoCapture = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('scrivo-capture', handler);
export const agentRun = <T = CommandResults['agent_run']>(task: string, source: string = "main", imageDataUrl: string | null = null, options: { live?: boolean; voice?: boolean } = {}) => command('agent_run')<T>({task, source, autonomous: true, imageDataUrl, live: !!options.live, voice: !!options.voice});
export const agentCancel = <T = CommandResults['agent_cancel']>(source: string = "main") => command('agent_cancel')<T>({source});
export const agentCancelAll = <T = CommandResults['agent_cancel_all']>() => command('agent_cancel_all')<T>();
export const agentActiveRuns = <T = CommandResults['agent_active_runs']>() => command('agent_active_runs')<T>();
export const agentSteer = <T = CommandResults['agent_steer']>(source: string, text: string) => command('agent_steer')<T>({source, text});
export const agentConfirm = <T = CommandResults['agent_confirm']>(requestId: string, approved: boolean) => command('agent_confirm')<T>({requestId, approved});
export const agentMemoryList = <T = CommandResults['agent_memory_list']>() => command('agent_memory_list')<T>();
export const agentMemoryForget = <T = CommandResults['agent_memory_forget']>(id: string) => command('agent_memory_forget')<T>({id});
export const agentMemoryClear = <T = CommandResults['agent_memory_clear']>() => command('agent_memory_clear')<T>();
export const agentJobsList = <T = CommandResults['agent_jobs_list']>() => command('agent_jobs_list')<T>();
export const agentJobOutput = <T = CommandResults['agent_job_output']>(jobId: string) => command('agent_job_output')<T>({jobId});
export const agentJobStop = <T = CommandResults['agent_job_stop']>(jobId: string) => command('agent_job_stop')<T>({jobId});
export const guardGet = <T = CommandResults['guard_get']>() => command('guard_get')<T>();
export const guardSet = <T = CommandResults['guard_set']>(config: GuardConfig) => command('guard_set')<T>({config});
export const skillsList = <T = CommandResults['skills_list']>() => command('skills_list')<T>();
export const skillSave = <T = CommandResults['skill_save']>(name: string, description: string, body: string) => command('skill_save')<T>({name, description, body});
export const skillDelete = <T = CommandResults['skill_delete']>(name: string) => command('skill_delete')<T>({name});
export const onAgentProgress = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('agent-progress', handler);
export const quitApp = <T = CommandResults['quit_app']>() => command('quit_app')<T>();
export const installKind = <T = CommandResults['install_kind']>() => command('install_kind')<T>();
export const showMainWindow = <T = CommandResults['show_main_window']>() => command('show_main_window')<T>();
export const shortcutsList = <T = CommandResults['shortcuts_list']>() => command('shortcuts_list')<T>();
export const stealthGet = <T = CommandResults['stealth_get']>() => command('stealth_get')<T>();
export const stealthSet = <T = CommandResults['stealth_set']>(enabled: boolean) => command('stealth_set')<T>({enabled});
export const windowPrefsGet = <T = CommandResults['window_prefs_get']>() => command('window_prefs_get')<T>();
export const windowPrefsSet = <T = CommandResults['window_prefs_set']>(prefs: WindowPrefs) => command('window_prefs_set')<T>({prefs});
// Usage statistics must never break a page.
export const trackEvent = (name: string, params: Record<string, unknown> = {}): Promise<void> =>
  command('analytics_track')({ name, params }).then(
    () => undefined,
    () => undefined,
  );
export const onOpenConversation = <T = string>(handler: (payload: T) => void) => subscribe<T>('open-conversation', handler);
export const onWindowPrefs = <T = WindowPrefs>(handler: (payload: T) => void) => subscribe<T>('window-prefs', handler);
export const onStealthChanged = <T = boolean>(handler: (payload: T) => void) => subscribe<T>('stealth-changed', handler);
export const onCopilotAssist = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('copilot-assist', handler);
export const onMeetingHotkey = (handler: () => void) => subscribe('meeting-hotkey', () => handler());
export const fsHomeDir = <T = CommandResults['fs_home_dir']>() => command('fs_home_dir')<T>();
export const fsListDir = <T = CommandResults['fs_list_dir']>(path: string) => command('fs_list_dir')<T>({path});
export const fsReadTextFile = <T = CommandResults['fs_read_text_file']>(path: string) => command('fs_read_text_file')<T>({path});
export const fsWriteTextFile = <T = CommandResults['fs_write_text_file']>(path: string, content: string) => command('fs_write_text_file')<T>({path, content});
export const fsSearchFiles = <T = CommandResults['fs_search_files']>(root: string, query: string, limit: number = 30) => command('fs_search_files')<T>({root, query, limit});
export const fsFileInfo = <T = CommandResults['fs_file_info']>(path: string) => command('fs_file_info')<T>({path});
export const fsReadDataUrl = <T = CommandResults['fs_read_data_url']>(path: string) => command('fs_read_data_url')<T>({path});
export const fsExtractText = <T = CommandResults['fs_extract_text']>(path: string) => command('fs_extract_text')<T>({path});
export const docReadDocx = <T = CommandResults['doc_read_docx']>(path: string) => command('doc_read_docx')<T>({path});
export const docReadPptx = <T = CommandResults['doc_read_pptx']>(path: string) => command('doc_read_pptx')<T>({path});
export const docReadSheet = <T = CommandResults['doc_read_sheet']>(path: string, sheet?: string | null) => command('doc_read_sheet')<T>({path, sheet: sheet ?? null});
export const fsCreateFile = <T = CommandResults['fs_create_file']>(path: string) => command('fs_create_file')<T>({path});
export const fsCreateDir = <T = CommandResults['fs_create_dir']>(path: string) => command('fs_create_dir')<T>({path});
export const fsRename = <T = CommandResults['fs_rename']>(from: string, to: string) => command('fs_rename')<T>({from, to});
export const fsDelete = <T = CommandResults['fs_delete']>(path: string) => command('fs_delete')<T>({path});
export const fsReveal = <T = CommandResults['fs_reveal']>(path: string) => command('fs_reveal')<T>({path});
export const fsOpenDefault = <T = CommandResults['fs_open_default']>(path: string) => command('fs_open_default')<T>({path});
export const fsWriteBase64 = <T = CommandResults['fs_write_base64']>(path: string, b64: string) => command('fs_write_base64')<T>({path, b64});
export const nolariFileSave = <T = CommandResults['nolari_file_save']>(name: string, b64: string, dir: string | null) => command('nolari_file_save')<T>({name, b64, dir});
export const gitStatus = <T = CommandResults['git_status']>(repoPath: string) => command('git_status')<T>({repoPath});
export const gitDiffFile = <T = CommandResults['git_diff_file']>(repoPath: string, filePath: string) => command('git_diff_file')<T>({repoPath, filePath});
export const gitFileVersions = <T = CommandResults['git_file_versions']>(repoPath: string, filePath: string) => command('git_file_versions')<T>({repoPath, filePath});
export const ptyInfo = <T = CommandResults['pty_info']>() => command('pty_info')<T>();
export const ptySpawn = <T = CommandResults['pty_spawn']>(id: string, cwd: string, cols: number, rows: number, shell?: string | null) => command('pty_spawn')<T>({id, cwd, cols, rows, shell: shell ?? null});
export const ptyBusy = <T = CommandResults['pty_busy']>(ids: string[]) => command('pty_busy')<T>({ids});
export const ptyWrite = <T = CommandResults['pty_write']>(id: string, data: string) => command('pty_write')<T>({id, data});
export const ptyResize = <T = CommandResults['pty_resize']>(id: string, cols: number, rows: number) => command('pty_resize')<T>({id, cols, rows});
export const ptyKill = <T = CommandResults['pty_kill']>(id: string) => command('pty_kill')<T>({id});
// The handler's promise holds the shell back until it settles.
export const onPtyOutput = <T = unknown>(handler: (payload: T) => void | Promise<void>) => subscribe<T>('pty-output', handler);
export const onPtyExit = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('pty-exit', handler);
export const meetingStart = <T = CommandResults['meeting_start']>(mode: string, captureMic: boolean, captureSystem: boolean, showBar: boolean = true, resume: boolean = false) => command('meeting_start')<T>({mode, captureMic, captureSystem, showBar, resume});
export const meetingStop = <T = CommandResults['meeting_stop']>() => command('meeting_stop')<T>();
export const meetingStatus = <T = CommandResults['meeting_status']>() => command('meeting_status')<T>();
export const meetingTranscript = <T = CommandResults['meeting_transcript']>() => command('meeting_transcript')<T>();
export const meetingAddEntry = <T = CommandResults['meeting_add_entry']>(speaker: string, text: string) => command('meeting_add_entry')<T>({speaker, text});
export const meetingClear = <T = CommandResults['meeting_clear']>() => command('meeting_clear')<T>();
export const meetingRestore = <T = CommandResults['meeting_restore']>(id: string) => command('meeting_restore')<T>({id});
export const sessionList = <T = CommandResults['session_list']>() => command('session_list')<T>();
export const sessionGet = <T = CommandResults['session_get']>(id: string) => command('session_get')<T>({id});
export const sessionDelete = <T = CommandResults['session_delete']>(id: string) => command('session_delete')<T>({id});
export const meetingAssist = <T = CommandResults['meeting_assist']>(action: string, question: string | null = null, includeScreen: boolean = false, requestId: string | null = null) => command('meeting_assist')<T>({action, question, includeScreen, requestId});
export const meetingGetProfile = <T = CommandResults['meeting_get_profile']>() => command('meeting_get_profile')<T>();
export const meetingSetProfile = <T = CommandResults['meeting_set_profile']>(profile: MeetingProfile) => command('meeting_set_profile')<T>({profile});
export const meetingSaveNotes = <T = CommandResults['meeting_save_notes']>(notes: string, includeTranscript: boolean) => command('meeting_save_notes')<T>({notes, includeTranscript});
export const meetingResearch = <T = CommandResults['meeting_research']>(urls: string[]) => command('meeting_research')<T>({urls});
export const copilotShow = <T = CommandResults['copilot_show']>() => command('copilot_show')<T>();
export const copilotHide = <T = CommandResults['copilot_hide']>() => command('copilot_hide')<T>();
export const copilotResize = <T = CommandResults['copilot_resize']>(width: number, height: number) => command('copilot_resize')<T>({width, height});
export const copilotFocus = <T = CommandResults['copilot_focus']>() => command('copilot_focus')<T>();
export const copilotAgentRun = <T = CommandResults['copilot_agent_run']>(task: string, project: string | null) => command('copilot_agent_run')<T>({task, project});
export const copilotInsert = <T = CommandResults['copilot_insert']>(text: string, mode: string) => command('copilot_insert')<T>({text, mode});
export const copilotInsertCancel = <T = CommandResults['copilot_insert_cancel']>() => command('copilot_insert_cancel')<T>();
export const onMeetingStatus = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-status', handler);
export const onMeetingLevel = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-level', handler);
export const onMeetingTranscribing = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-transcribing', handler);
export const onMeetingTranscript = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-transcript', handler);
export const onMeetingTranscriptPartial = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-transcript-partial', handler);
export const onMeetingAnswerDelta = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-answer-delta', handler);
export const onMeetingProfile = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-profile', handler);
export const onMeetingResearchProgress = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('meeting-research-progress', handler);
export const onOpenMeetingView = (handler: () => void) => subscribe('open-meeting-view', () => handler());
export const linkInfo = <T = CommandResults['link_info']>() => command('link_info')<T>();
export const linkSetAcceptTasks = <T = CommandResults['link_set_accept_tasks']>(accept: boolean) => command('link_set_accept_tasks')<T>({accept});
export const linkNewPairCode = <T = CommandResults['link_new_pair_code']>() => command('link_new_pair_code')<T>();
export const linkTasks = <T = CommandResults['link_tasks']>() => command('link_tasks')<T>();
export const linkCancelTask = <T = CommandResults['link_cancel_task']>(id: string) => command('link_cancel_task')<T>({id});
export const linkClearFinished = <T = CommandResults['link_clear_finished']>() => command('link_clear_finished')<T>();
export const onBridgeTask = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('bridge-task', handler);
export const onBridgeStatus = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('bridge-status', handler);
export const onCopilotContext = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('copilot-context', handler);
export const agentApiInfo = <T = CommandResults['agent_api_info']>() => command('agent_api_info')<T>();
export const agentApiSet = <T = CommandResults['agent_api_set']>(enabled: boolean, allowZuvavez: boolean) => command('agent_api_set')<T>({enabled, allowZuvavez});
export const agentApiNewToken = <T = CommandResults['agent_api_new_token']>() => command('agent_api_new_token')<T>();
export const researchConfigGet = <T = CommandResults['research_config_get']>() => command('research_config_get')<T>();
export const researchConfigSet = <T = CommandResults['research_config_set']>(update: ConfigUpdate) => command('research_config_set')<T>({update});
export const researchTest = <T = CommandResults['research_test']>() => command('research_test')<T>();
export const researchStatus = <T = CommandResults['research_status']>() => command('research_status')<T>();
export const researchStart = <T = CommandResults['research_start']>() => command('research_start')<T>();
export const researchStop = <T = CommandResults['research_stop']>() => command('research_stop')<T>();
export const researchChat = <T = CommandResults['research_chat']>(id: string, messages: ChatMsg[], system: string | null, thinking: boolean) => command('research_chat')<T>({id, messages, system, thinking});
export const researchCancel = <T = CommandResults['research_cancel']>(id: string) => command('research_cancel')<T>({id});
export const onResearchConfig = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('research-config', handler);
export const onResearchProgress = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('research-progress', handler);
export const onResearchDelta = <T = unknown>(handler: (payload: T) => void) => subscribe<T>('research-delta', handler);
