// Word lists of the spelling pass.

// Technical, product and internet vocabulary the dictionary lacks. Repeats are
// kept as listed (ux three times, fintech twice).
export const CUSTOM_WORDS: readonly string[] = `
  ui ux api apis app apps backend frontend fullstack codebase codebases dev devs repo repos async webhook webhooks
  login logout signup signin username usernames todo todos roadmap roadmaps dropdown dropdowns checkbox checkboxes
  toolbar toolbars popup popups modal modals sidebar sidebars favicon screenshot screenshots wifi email emails
  emailed emailing url urls http https css html js javascript typescript json npm github gitlab google gmail slack
  figma notion iphone ipad android ios macos linux chrome firefox safari youtube instagram whatsapp tiktok linkedin
  podcast podcasts blog blogs blogger vlog selfie emoji emojis hashtag hashtags livestream webinar webinars freelance
  freelancer startup startups fintech crypto bitcoin blockchain ai llm llms chatbot chatbots workflow workflows
  kanban scrum standup standups sprint sprints onboarding offboarding sync syncs syncing synced config configs auth
  admin admins analytics dashboard dashboards template templates plugin plugins changelog readme wiki ecommerce
  cybersecurity wearable wearables smartwatch playlist playlists unfollow resize reorder redo timestamp timestamps
  timezone timezones lifecycle realtime calvex nolari gemini openai chatgpt claude anthropic microsoft excel
  powerpoint onedrive dropbox zoom teams trello asana jira confluence shopify stripe paypal venmo uber airbnb netflix
  spotify reddit discord telegram signal zapier hubspot salesforce mailchimp canva wordpress webflow squarespace
  vercel netlify aws azure firebase supabase postgres mysql mongodb redis docker kubernetes devops saas b2b b2c cta
  ctas kpi kpis okr okrs roi mvp seo sem ppc crm erp ux usp faq faqs pdf pdfs png jpg gif gifs svg mp3 mp4 csv xml
  sql nosql oauth jwt sso vpn cdn dns ssl tls ip ips ssh cli gui ide sdk sdks ux microservice microservices
  serverless lowcode nocode fyi asap eta ooo wfh lol omg btw imo imho tbh afaik tl;dr tldr ok okay hey yeah yep nope
  gonna wanna kinda ish meh vibe vibes ghosting ghosted doomscrolling influencer influencers unsubscribe resubscribe
  upvote downvote retweet repost reposts tweet tweets tweeted dm dms pm pms vlogger streamer streamers gamer gamers
  esports metaverse nft nfts web3 fintech healthtech edtech proptech cleantech biotech adtech martech insurtech
  regtech legaltech agritech govtech covid coronavirus vaccinated unvaccinated lockdown lockdowns quarantining
  cryptocurrency cryptocurrencies stablecoin stablecoins defi dao daos
`.trim().split(/\s+/);

// Common words by frequency, rank 0 first; a repeated word takes its later rank.
export const COMMON_WORDS: readonly string[] = `
  the be to of and a in that have i it for not on with he as you do at this but his by from they we say her she or an
  will my one all would there their what so up out if about who get which go me when make can like time no just him
  know take people into year your good some could them see other than then now look only come its over think also
  back after use two how our work first well way even new want because any these give day most us is was are been has
  had were said did having may should each need feel three state never become between high really something must area
  money story fact month different lot right study book eye job word though business issue side kind four head far
  black long both little house yes since provide service around friend important father sit away until power hour
  game often yet line political end among ever stand bad lose however member pay law meet car city almost include
  continue set later community much name five once white least president learn real change team minute best several
  idea kid body information nothing ago lead social understand whether watch together follow parent stop face
  anything create public already speak others read level allow add office spend door health person art sure war
  history party within grow result open morning walk reason low win research girl guy early food before moment
  himself air teacher force offer enough education across although remember foot second boy maybe toward able age
  policy everything love process music including consider appear actually buy probably human wait serve market die
  send expect home sense build stay fall oh nation plan cut college interest death course someone experience behind
  reach local kill six remain effect suggest class control raise care perhaps late hard field else pass former sell
  major sometimes require along development themselves report role better economic effort decide rate strong possible
  heart drug show leader light voice wife whole police mind finally pull return free military price less according
  decision explain son hope develop view relationship carry town road drive arm true federal break difference thank
  receive value international building action full model join season society tax director position player agree
  especially record pick wear paper special space ground form support event official matter everyone center couple
  site project hit base activity star table court produce eat teach oil half situation easy cost industry figure
  street image itself phone either data cover quite picture clear practice piece land recent describe product doctor
  wall patient worker news test movie certain north personal simply third technology catch step baby computer type
  attention draw film republican tree source red nearly organization choose cause hair century evidence window
  difficult listen soon culture billion chance brother energy period summer realize hundred available plant likely
  opportunity term short letter condition choice single rule daughter administration south husband congress floor
  campaign material population economy medical hospital church close thousand risk current fire future wrong involve
  defense anyone increase security bank myself certainly west sport board seek per subject officer private rest
  behavior deal performance fight throw top quickly past goal bed order author fill represent focus foreign drop
  blood upon agency push nature color recently store reduce sound note fine near movement page enter share common
  poor natural race concern series significant similar hot language usually response dead rise animal factor decade
  article shoot east save seven artist scene stock career despite central eight thus treatment beyond happy exactly
  protect announce challenge throughout interview gun property particularly direction simple quick touch match
  destination precise function feature design search session trade update logic mobile device message task list check
  start finish review schedule complete priority urgent meeting call weekly daily monthly routine habit track
  progress remind reminder thanks please sorry hello regards sincerely attached following regarding request question
  answer help issue problem solution customer client manager colleague deadline budget invoice payment contract
  agreement proposal presentation document file folder link website account password update version release bug fix
  feature improvement performance quality
`.trim().split(/\s+/);
